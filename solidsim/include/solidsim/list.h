// Singly linked list with a header node, used for the world's body lists and
// the hull builder's edge lists.
#pragma once

#include <stdexcept>

// Thrown when an iterator past the end of a list is read.
class ListIteratorError : public std::out_of_range {
 public:
  ListIteratorError() : std::out_of_range("Iterator error") {}
};

template <class T>
class List;

template <class T>
class ListNode {
  ListNode(const T& e = T(), ListNode* n = nullptr) : element(e), next(n) {}
  T element;
  ListNode* next;
  friend class List<T>;
  template <class U>
  friend class ListItr;
};

template <class T>
class ListItr {
 public:
  ListItr() : current(nullptr) {}
  bool isPastEnd() const { return current == nullptr; }
  void advance() {
    if (!isPastEnd()) current = current->next;
  }
  const T& retrieve() const {
    if (isPastEnd()) throw ListIteratorError();
    return current->element;
  }

 private:
  explicit ListItr(ListNode<T>* node) : current(node) {}
  ListNode<T>* current;
  friend class List<T>;
};

template <class T>
class List {
 public:
  List() : header(new ListNode<T>) {}
  List(const List& rhs) : header(new ListNode<T>) { *this = rhs; }
  ~List() {
    makeEmpty();
    delete header;
  }

  List& operator=(const List& rhs) {
    if (this == &rhs) return *this;
    makeEmpty();
    ListItr<T> tail = zeroth();
    for (ListItr<T> it = rhs.first(); !it.isPastEnd(); it.advance()) {
      insert(it.retrieve(), tail);
      tail.advance();
    }
    return *this;
  }

  bool isEmpty() const { return header->next == nullptr; }
  void makeEmpty() {
    while (!isEmpty()) remove(first().retrieve());
  }
  ListItr<T> zeroth() const { return ListItr<T>(header); }
  ListItr<T> first() const { return ListItr<T>(header->next); }

  // Links x after the iterator's node; nothing when the iterator is past the end.
  void insert(const T& x, const ListItr<T>& p) {
    if (p.current != nullptr) p.current->next = new ListNode<T>(x, p.current->next);
  }
  // Newest first: the list runs in reverse order of insertion.
  void push_front(const T& x) { insert(x, zeroth()); }

  ListItr<T> find(const T& x) const {
    ListNode<T>* p = header->next;
    while (p != nullptr && !(p->element == x)) p = p->next;
    return ListItr<T>(p);
  }
  // The node before the first one holding x (the last node when x is absent).
  ListItr<T> findPrevious(const T& x) const {
    ListNode<T>* p = header;
    while (p->next != nullptr && !(p->next->element == x)) p = p->next;
    return ListItr<T>(p);
  }
  void remove(const T& x) {
    ListItr<T> p = findPrevious(x);
    if (p.current->next != nullptr) {
      ListNode<T>* old = p.current->next;
      p.current->next = old->next;
      delete old;
    }
  }

 private:
  ListNode<T>* header;
};
