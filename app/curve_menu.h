#pragma once
// Animatable parameters edited in text fields and parameter rows: the curve
// menu and opening a parameter's curve.
//
// A text field asks the widgets it sits in, nearest first, whether it edits
// an animatable parameter: the first one that is an `AnimatableFieldOwner`
// answers with the parameter's animation record, or null. A field that gets
// a record shows the curve menu on a right click without a drag (and on the
// menu key), and opens the curve on a double click; any other field of the
// main window shows no context menu at all (TextFieldBehaviour).

class ANIFloat;
class QLineEdit;
class QPoint;
class QWidget;

namespace cv::desktop {

class AnimatableFieldOwner {
 public:
  // The animation record of the parameter `field` edits, null when it edits
  // none that can be animated.
  virtual ANIFloat* FieldCurve(const QLineEdit* field) const = 0;

 protected:
  ~AnimatableFieldOwner() = default;
};

// The answer of the field's nearest owner; null without one.
ANIFloat* FieldCurve(const QLineEdit* field);

// The curve menu of `record` ("Open Curve", "Remove Curve", "+ Add Key",
// "- Remove Key"), its top edge centred on `global`, owned by `owner`.
// Open Curve animates the parameter and opens the envelope editor on it;
// the others remove the curve or add / remove the key at the current frame,
// each one undo step when it changed the curve. Returns whether a command
// was chosen (the panels and viewports are refreshed then).
bool ExecCurveMenu(QWidget* owner, ANIFloat* record, const QPoint& global);

// A double click on an animatable parameter: it gets a curve when it has
// none, the envelope editor opens on it and the panels show the mark.
void OpenCurve(ANIFloat* record);

}  // namespace cv::desktop
