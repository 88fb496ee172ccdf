// Walking the world's body lists; shared by the world's source files.
#pragma once

#include "solidsim/list.h"
#include "solidsim/rigid_body.h"

namespace cv {

template <class Fn>
void ForEachBody(const List<rigid_body*>& list, Fn fn) {
  for (ListItr<rigid_body*> it = list.first(); !it.isPastEnd(); it.advance()) fn(it.retrieve());
}

}  // namespace cv
