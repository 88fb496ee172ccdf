#pragma once
// The emitters that have a daemon linked, for the work a daemon does outside
// the per-step calls (its buttons, its moves): in node-list order.

#include "scene/creador.h"
#include "scene/nodo.h"

namespace cv::daemons {

template <class F>
void ForEachLinkedEmitter(Nodo* daemon, F&& f) {
  for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next())
    if (it.current->GetRefNodeIndex(daemon) != -1) f(static_cast<Creador*>(it.current));
}

}  // namespace cv::daemons
