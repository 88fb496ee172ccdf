#pragma once
// A per-particle block that a daemon keeps on each fluid it is linked to.

#include "fluid/fluido.h"
#include "scene/creador.h"
#include "scene/nodo.h"

namespace cv::daemons {

// Daemon-owned blocks carry this kind; the owner tells them apart from the
// emitter's own spring lists, which use the same code.
constexpr int kDaemonChannelKind = 1;

// The fluid of an emitter node; null for any other node.
inline Fluido* EmitterFluid(void* node) {
  auto* n = static_cast<Nodo*>(node);
  return n && n->type == NT_EMITTER ? static_cast<Creador*>(n)->fluid : nullptr;
}

// The daemon's channel on the fluid, attached when it is missing (once only,
// so a repeated link does not leave a second channel behind); -1 when it
// cannot be made.
inline int AttachChannel(Fluido& fluid, Nodo* owner, int size) {
  const int found = fluid.FindData(owner, kDaemonChannelKind);
  return found >= 0 ? found : fluid.AllocData(size, owner, kDaemonChannelKind);
}

// The particle's block of the channel, given to it when it has none.
inline void* ChannelBlock(Particula& p, int channel) {
  if (!p.data || !p.data[channel]) p.AllocData(channel);
  return p.data ? p.data[channel] : nullptr;
}

}  // namespace cv::daemons
