#include "curve_menu.h"

#include <QLineEdit>
#include <QMenu>

#include <memory>

#include "host/host.h"
#include "host/scene_lock.h"
#include "scene/anifloat.h"
#include "scene/envedit.h"
#include "scene/envelope.h"
#include "scene/timeline.h"
#include "shell/undo.h"

namespace cv::desktop {

ANIFloat* FieldCurve(const QLineEdit* field) {
  for (QWidget* w = field ? field->parentWidget() : nullptr; w; w = w->parentWidget())
    if (const auto* owner = dynamic_cast<const AnimatableFieldOwner*>(w)) return owner->FieldCurve(field);
  return nullptr;
}

namespace {

enum class CurveCommand { Open, Remove, AddKey, RemoveKey };

// One command on the record with this identity key (looked up again: the
// menu's own event loop may have seen the parameter's node go).
void RunCurveCommand(uint32_t key, CurveCommand command) {
  if (command == CurveCommand::Open) {
    OpenCurve(FindANIByKey(key));
    return;
  }
  {
    // A run reads the curves at every step. The record is looked up holding
    // the scene: waiting for it answers other threads' requests, and one may
    // delete the record.
    SceneChange change;
    ANIFloat* record = FindANIByKey(key);
    if (!record) return;
    const std::unique_ptr<Envelope> before = record->envelope ? std::make_unique<Envelope>(*record->envelope) : nullptr;
    switch (command) {
      case CurveCommand::Remove: record->Clear(); break;
      case CurveCommand::AddKey: AddKeyANI(frame, record->variable); break;
      case CurveCommand::RemoveKey: DelKeyANI(frame, record->variable); break;
      case CurveCommand::Open: break;
    }
    Undo().UndoEnvelopeEdit(record, before.get());
  }
  if (EditorHooks().refresh) EditorHooks().refresh();
  if (EditorHooks().repaint) EditorHooks().repaint();
}

}  // namespace

bool ExecCurveMenu(QWidget* owner, ANIFloat* record, const QPoint& global) {
  if (!record) return false;
  QMenu menu(owner);
  menu.setObjectName("curve_menu");
  const uint32_t key = record->key;
  const std::pair<const char*, CurveCommand> kItems[] = {{"Open Curve", CurveCommand::Open},
                                                         {"Remove Curve", CurveCommand::Remove},
                                                         {"+ Add Key", CurveCommand::AddKey},
                                                         {"- Remove Key", CurveCommand::RemoveKey}};
  for (const auto& [text, command] : kItems) menu.addAction(text, [key, c = command] { RunCurveCommand(key, c); });
  if (!menu.exec(global - QPoint(menu.sizeHint().width() / 2, 0))) return false;
  ::SetSelParamBlocks();
  ::ForceGLView();
  return true;
}

void OpenCurve(ANIFloat* record) {
  if (!record) return;
  record->Animate(true);
  ::SetSelParamBlocks();
}

}  // namespace cv::desktop
