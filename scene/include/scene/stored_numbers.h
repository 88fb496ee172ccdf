#pragma once
// The numbers a node keeps from its record, listed by the node itself
// (Nodo::ListStoredNumbers) for the scene reader: once the node has read its
// record, every number listed must be finite, and every size (a count the
// run allocates by) must lie in the range the node's page accepts. A file
// holding any other is refused, naming the node and the item. A class lists
// what it stores after its base's list; data added after a record is added
// to the same list.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cvmath/cvmath.h"
#include "scene/nodo.h"

namespace cv {

class StoredNumbers {
 public:
  // `count` numbers from `values` on; an entry of a list of more than one is
  // named with its index ("Strength [3]").
  void Add(const char* label, const float* values, std::size_t count = 1);
  void Add(const char* label, const double* values, std::size_t count = 1);
  void Add(const char* label, const Vector* values, std::size_t count = 1);
  // Element `index` of a list kept one element at a time ("Strength [3]").
  void AddElement(const char* label, std::size_t index, const float* value);
  void AddElement(const char* label, std::size_t index, const Vector* value);
  // A size the run allocates by, accepted from `min` to `max`.
  void AddSize(const char* label, double value, double min, double max);

  // Every number in order: false at the first one refused, after the reader
  // has logged why (through CheckReadNumber, or as a size out of range).
  bool Check(const Nodo* node) const;

  // The name of the listed number kept at `where` ("Strength [3]"); empty
  // when none is.
  std::string LabelAt(const void* where) const;

 private:
  struct Entry {
    const char* label;
    double value;
    long index;  // -1: a single number
    bool size;
    double min, max;
    const void* where;  // the number itself (null for a size)
  };
  static std::string Label(const Entry& e);
  std::vector<Entry> entries_;
};

}  // namespace cv
