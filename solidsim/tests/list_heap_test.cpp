/*
 * Checks a linked list and a chunked pool through results a caller can see. The list tests flatten
 * the chain into a vector and compare it whole, so order and length count as much as values. The
 * heap test is one continuous script, in which each expectation depends on the chunks created,
 * filled and cleared before it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "solidsim/heap.h"
#include "solidsim/list.h"

namespace {

std::vector<int> Items(const List<int>& list) {
  std::vector<int> out;
  for (ListItr<int> it = list.first(); !it.isPastEnd(); it.advance()) out.push_back(it.retrieve());
  return out;
}

TEST(List, PushFrontFindRemoveAndInsert) {
  List<int> list;
  EXPECT_TRUE(list.isEmpty());
  for (int i = 1; i <= 4; ++i) list.push_front(i);
  EXPECT_EQ(Items(list), (std::vector<int>{4, 3, 2, 1}));

  EXPECT_EQ(list.find(2).retrieve(), 2);
  EXPECT_TRUE(list.find(9).isPastEnd());
  EXPECT_EQ(list.findPrevious(2).retrieve(), 3);
  EXPECT_EQ(list.findPrevious(9).retrieve(), 1);  // the last node when absent

  list.remove(3);
  list.remove(9);  // absent: nothing
  EXPECT_EQ(Items(list), (std::vector<int>{4, 2, 1}));

  // Insertion goes after the given position, so 7 lands between 2 and 1.
  list.insert(7, list.find(2));
  list.insert(8, list.find(9));  // past the end: nothing
  EXPECT_EQ(Items(list), (std::vector<int>{4, 2, 7, 1}));

  list.makeEmpty();
  EXPECT_TRUE(list.isEmpty());
}

TEST(List, CopiesKeepTheOrder) {
  List<int> list;
  for (int i = 1; i <= 3; ++i) list.push_front(i);
  List<int> copy(list);
  EXPECT_EQ(Items(copy), (std::vector<int>{3, 2, 1}));
  List<int> assigned;
  // The 42 gives the assignment old contents to discard; the comparison below would show it if it
  // survived.
  assigned.push_front(42);
  assigned = list;
  const List<int>& itself = assigned;
  assigned = itself;
  EXPECT_EQ(Items(assigned), (std::vector<int>{3, 2, 1}));
  list.remove(2);
  EXPECT_EQ(Items(copy), (std::vector<int>{3, 2, 1}));  // independent chains
}

TEST(List, ReadingPastTheEndThrowsIteratorError) {
  List<int> list;
  list.push_front(1);
  ListItr<int> it = list.first();
  it.advance();
  ASSERT_TRUE(it.isPastEnd());
  // Caught by hand because the message is checked too, which EXPECT_THROW alone would not do.
  try {
    it.retrieve();
    FAIL() << "no exception";
  } catch (const ListIteratorError& e) {
    EXPECT_EQ(std::string(e.what()), "Iterator error");
  }
  EXPECT_THROW(ListItr<int>().retrieve(), ListIteratorError);
}

TEST(Heap, ChunksStackUpAndFillFromBothEnds) {
  heap_t<int*> heap;
  ASSERT_TRUE(heap.Init(10));
  int a = 1, b = 2, c = 3;
  chunk_t* first = heap.CreateChunk(3);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->start, 0u);
  EXPECT_TRUE(heap.AddL_element(first, &a));
  EXPECT_TRUE(heap.AddR_element(first, &c));
  EXPECT_TRUE(heap.AddL_element(first, &b));
  EXPECT_FALSE(heap.AddR_element(first, &a));  // full
  EXPECT_FALSE(heap.AddL_element(first, &a));
  // Left adds took slots 0 and 1 in call order and the right add took slot 2, hence a, b, c
  // although c was added second.
  int** slots = heap.GetChunkArray(first, 0);
  EXPECT_EQ(slots[0], &a);
  EXPECT_EQ(slots[1], &b);
  EXPECT_EQ(slots[2], &c);

  chunk_t* second = heap.CreateChunk(7);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->start, 3u);
  EXPECT_EQ(heap.CreateChunk(1), nullptr);  // pool exhausted
  EXPECT_FALSE(heap.AddL_element(nullptr, &a));
  EXPECT_EQ(heap.GetChunkArray(nullptr, 0), nullptr);

  // The second chunk still occupies slots from 3 up, so the count stays at 2 here.
  heap.ClearChunk(first);  // not the top: emptied but kept
  EXPECT_EQ(heap.chunk_count, 2);
  EXPECT_EQ(first->left, 0u);
  heap.ClearChunk(second);  // the top: popped
  EXPECT_EQ(heap.chunk_count, 1);
  // Seven slots fit again only because the pop gave back slots 3 to 9.
  chunk_t* again = heap.CreateChunk(7);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->start, 3u);

  heap.pair_tests = 12;
  heap.ClearHeap();
  EXPECT_EQ(heap.chunk_count, 0);
  EXPECT_EQ(heap.pair_tests, 0);
}

}  // namespace
