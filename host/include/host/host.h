#pragma once
// Services of the application shell that engine code (nodes, parameter
// blocks, fluids, plug-ins) calls. The engine never talks to a window system
// directly: it calls the free functions below, which forward to the one
// registered HostServices object. Without a user interface (tests, batch runs)
// the headless implementation answers every dialog as if the user had cancelled
// it and writes log lines to the standard error stream. The Qt user interface
// registers its own implementation at start-up.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class ANIFloat;
class Data;
class Envelope;
class Nodo;
class ParamBlock;
class GLView;

// Opaque window handle. The Qt layer passes its own pointers through it; the
// engine only hands handles back to the host.
typedef void* HWND;

// The longest path the system takes, with its terminator: the program's own
// path buffers (scene file, project folders, dialog results) hold this many.
constexpr std::size_t kMaxPath = 4096;
// False, after telling the user, when `path` does not fit a buffer of
// `capacity` bytes: such a path is refused, never cut.
bool PathFits(const char* path, std::size_t capacity);

// Result of the file dialogs. The texts live in one buffer that the next dialog
// call overwrites, so callers copy them at once. An empty path means cancelled.
struct STR_File {
  char* name = nullptr;    // file name
  char* path = nullptr;    // full path
  char* folder = nullptr;  // folder of the file
  int kind = 0;            // file kind asked for
};

// Icon of a message box; a question carries its buttons in the same style
// value (kIconQuestion | kButtonsYesNo).
enum MessageIcon { kIconInfo = 0, kIconWarning = 1, kIconError = 2, kIconQuestion = 3 };
constexpr int kMessageIconMask = 0x0F;
// Buttons of a message box (OK alone when none is given).
constexpr int kButtonsOk = 0x00;
constexpr int kButtonsYesNo = 0x10;
constexpr int kButtonsYesNoCancel = 0x20;
constexpr int kMessageButtonsMask = 0xF0;
// A Yes/No question whose Yes loses nothing (a folder to create): Return
// answers Yes. Every other question's Return answers No.
constexpr int kDefaultYes = 0x100;
// The button pressed.
enum MessageAnswer { kAnswerOk = 1, kAnswerCancel = 2, kAnswerYes = 6, kAnswerNo = 7 };

namespace cv {

// Kind of a log line, chosen by the "\W" / "\Y" prefix of the format text.
enum class LogKind { Normal = 0, Warning = 1, Notice = 2 };

// The longest formatted message and the longest log line (both without NUL).
constexpr std::size_t kLogMessageMax = 255;
constexpr std::size_t kLogLineMax = 255;

// Where a node stands: its position, rotation and scale, and where a reset
// puts it back (its reset position, rotation, scale and pivot, then its
// reset matrix).
struct NodePlace {
  float transform[9] = {};
  float reset[28] = {};
};

// The records of a node's links (see cv::LinkEdit), beside the linked nodes
// of a pick: one for each node of its lists before and after the change
// (null where the link holds none), and the records of the links that are
// not in effect (taken away by the change, or given back by its undo),
// owned here until they come back.
struct LinkRecords {
  std::vector<Data*> before, after;
  std::vector<Data*> kept;
  // The change took its links away telling no node (as dropping all of a
  // node's links at once does): so does its redo.
  bool silent = false;
  LinkRecords() = default;
  LinkRecords(const LinkRecords&) = delete;
  LinkRecords& operator=(const LinkRecords&) = delete;
  ~LinkRecords();
};

// An object a change set afloat on the wave surface, and how it floated
// before: whether the change made its floating body (and the object's
// floating switch then), else the drying speed its floating body had.
struct NodeAfloat {
  Nodo* object = nullptr;
  bool made = false;
  bool was_floating = false;
  float wet_decay = 0.0f;
};

// What a node dialog held when it opened and what the user chose (one node,
// or none, for the single dialog; the list for "Select elements"), with
// where the chosen node stood before and after the change where the change
// may move it (a parent given or taken keeps the node in the world, and
// makes where it stands the place a reset puts it back).
struct NodePick {
  bool multiple = false;
  std::vector<Nodo*> before, after;
  bool placed = false, reset_placed = false;
  NodePlace place_before, place_after;
  // A change of the links the node holds (not its parent): the lists are
  // its linked nodes in order, and these their records.
  std::shared_ptr<LinkRecords> links;
  // The objects the choice set afloat (the splash emitter's).
  std::vector<NodeAfloat> afloat;
};

// While one lives on a thread, the first node dialog asked there is noted
// (a record opened inside another hides its dialog from the outer one).
class NodePickRecord {
 public:
  NodePickRecord();
  ~NodePickRecord();
  NodePickRecord(const NodePickRecord&) = delete;
  NodePickRecord& operator=(const NodePickRecord&) = delete;
  // The dialog asked and answered (a cancelled "Select elements" is none).
  bool asked() const { return asked_; }
  const NodePick& pick() const { return pick_; }
  void Note(bool multiple, std::vector<Nodo*> before, std::vector<Nodo*> after);
  // What the change made of the choice, where it may refuse it (a parent
  // that would close a cycle): the innermost record's choice becomes it.
  static void Taken(const std::vector<Nodo*>& taken);
  // The change set an object afloat (see NodeAfloat): the innermost
  // record that was asked keeps it.
  static void Afloat(const NodeAfloat& afloat);

 private:
  NodePickRecord* outer_;
  bool asked_ = false;
  NodePick pick_;
};

// While one lives on a thread, the node dialogs asked there are not shown:
// they answer `chosen` (undo and redo give a former choice back through the
// road the choice took).
class NodePickAnswer {
 public:
  explicit NodePickAnswer(const std::vector<Nodo*>& chosen);
  ~NodePickAnswer();
  NodePickAnswer(const NodePickAnswer&) = delete;
  NodePickAnswer& operator=(const NodePickAnswer&) = delete;
  const std::vector<Nodo*>& chosen() const { return chosen_; }

 private:
  NodePickAnswer* outer_;
  std::vector<Nodo*> chosen_;
};

class HostServices {
 public:
  virtual ~HostServices();

  // Logging. `message` is the formatted text for the status line, `line` the
  // time-stamped line "[hh:mm] > message\r\n" for the messages window. May be
  // called from any thread.
  virtual void ShowLog(LogKind kind, const char* message, const char* line);
  // Modal message box; `style` is an icon with its buttons. Returns the
  // button pressed (MessageAnswer); closing the box answers Cancel, or No
  // where there is no Cancel. May be called from any thread.
  virtual int MessageBox(const char* text, const char* caption, int style);

  // Repaint and panels. ForceGLView may wait for the viewports to draw, but
  // never when the caller holds the scene lock (scene_lock.h), either way:
  // then it only asks, and the viewports draw when they can.
  virtual bool ForceGLView();
  virtual void UpdatePanels();
  virtual void SetSelParamBlocks();
  virtual void FocusMainWindow();
  virtual void UpdateTitle();
  virtual void CenterSelected();
  virtual void EnableToolsPanel(bool enable);
  virtual void ShowContextHelp(int id);
  virtual void ShowSimTime(double elapsed_minutes);

  // Node lists and the node combo box of the main window.
  virtual void InsertNodeItem(HWND list, Nodo* node);
  virtual void UpdateAnimIcon(HWND list, Nodo* node);
  virtual void ComboRenameNodo(HWND combo, Nodo* node);
  virtual void ComboAddNodo(Nodo* node);
  virtual void ComboRemoveNodo(Nodo* node);

  // Dialogs. The headless answers are those of a cancelled dialog.
  virtual Nodo* OpenSelectNodoWindow(HWND owner, Nodo* current, int mask);
  // "Select elements": `chosen` holds the nodes shown selected on opening
  // and, when the user answers, the chosen nodes in list order ("None"
  // empties it). Cancelled, or when the dialog cannot be shown, `chosen` is
  // left as it was and the result is false. A non-empty `candidates` list is
  // the only nodes offered (the mask's kinds are then ignored). The caller
  // owns `chosen`: no array changes hands, so there is nothing to free.
  virtual bool OpenSelectNodoMultiple(HWND owner, std::vector<Nodo*>& chosen, int mask,
                                      const std::vector<Nodo*>& candidates);
  virtual STR_File Abre(HWND owner, char kind);
  virtual STR_File Graba(HWND owner, char kind);
  virtual void SelectDir(HWND owner, char* folder);

  // Text of a dialog field (number fields are built on these two).
  virtual bool GetFieldText(HWND dialog, int control, char* text, std::size_t size);
  virtual void SetFieldText(HWND dialog, int control, const char* text);
  // What the user typed into a field and has not confirmed yet lands now,
  // as leaving the field would: at the frame shown and on the node the field
  // shows. Every change of the frame calls it first, before the counter
  // moves, so that a value never lands at a frame it was not typed at. Call
  // it holding no scene lock, outside a SceneNotEdited scope (the value is
  // an edit). Nothing without windows.
  virtual void LandTypedText();

  // Progress of a long operation.
  virtual void MonitorBegin();
  virtual void MonitorProgress(int percent);
  virtual void MonitorEnd();

  // Undo history.
  virtual void UndoParamStep(bool second, int count, Nodo** nodes, ParamBlock* block, int item,
                             void* value);
  virtual void UndoRemoveNode(Nodo* node);
  // A parameter block is destroyed (its node deleted, its plug-in library
  // unloaded): no step may point into it any more.
  virtual void UndoRemoveBlock(ParamBlock* block);
  // During a right-drag on a parameter: the new value of the current
  // (completed) parameter step follows the drag.
  virtual void UndoParamDragValue(void* value);
  // The parameter step just recorded for item `item` of `block` also changed
  // the curve of `record` (a value set by hand kept as a key): it was
  // `before`. Undo and Redo give the curve back with the value.
  virtual void UndoParamCurve(ParamBlock* block, int item, ANIFloat* record, const Envelope* before);
  // A change of item `item` of `block` (null: a command, "Link to" of the
  // selected nodes) chose nodes in a node dialog, complete: for each of
  // `nodes` (one entry and no nodes for a block bound to no node) what the
  // dialog held and what was chosen. Undo and Redo answer the dialog again.
  virtual void UndoNodePick(ParamBlock* block, int item, const std::vector<Nodo*>& nodes,
                            const std::vector<struct NodePick>& picks);

  // Parameter panels: the view of a ParamBlock. Create returns the list
  // window (null on failure); the headless host makes no window but returns a
  // handle that stands for the block.
  virtual HWND CreateParamPanel(ParamBlock* block, HWND parent, unsigned short placeholder);
  virtual void RefreshParamItem(ParamBlock* block, int index);
  virtual void RebuildParamPanel(ParamBlock* block);
  virtual void DestroyParamPanel(ParamBlock* block);

  // The control bar, whose X, Y, Z fields show the selected node's transform.
  virtual HWND ControlBarWindow();
  // Sets the icon of a dialog button.
  virtual void SetButtonIcon(HWND dialog, int button, int icon);
};

// Splits the "\W" / "\Y" prefix off a log text: returns the text after it and
// stores the kind. A "\Y" after a "\W" overrides it.
const char* SplitLogPrefix(const char* text, LogKind* kind);
// Builds "[hh:mm] > message\r\n", cut to kLogLineMax characters.
void FormatLogLine(char* line, std::size_t size, int hour, int minute, const char* message);
// Logs a text without formatting it (prefixes are honoured).
void LogText(const char* text);
// A stamped line as a terminal shows it: line breaks that open the message
// (texts such as "\r\nSave: ..." that start a new paragraph in the messages
// window) and carriage returns are dropped, the line ends in "\n"; a line
// with nothing left after its stamp becomes empty.
std::string TerminalLogLine(const char* line);
// The answer of a message box that was dismissed without a choice: Cancel
// where the box has one, else No for a Yes/No question, else OK.
int DismissedAnswer(int style);
// Asks a Yes/No question captioned "Corvane"; true for Yes. The questions ask
// before something goes (removed, reset, written over): in a window, Return
// answers No (Cancel where there is one).
bool AskYesNo(const char* text);
// A question whose Yes destroys nothing: Return answers Yes.
bool AskYesNoHarmless(const char* text);

// The headless implementation: logs to stderr, cancels dialogs, keeps dialog
// field texts in memory, records nothing.
HostServices& HeadlessHost();

// The registered implementation (the headless one until another is set).
HostServices& Host();
// Registers `host` (null restores the headless one). Returns the previous one.
// An implementation unregisters itself before it is destroyed.
HostServices* SetHostServices(HostServices* host);

// Main-window state that node operations read.
enum TransformTool { kToolSelect = 0, kToolMove = 2, kToolRotate = 3, kToolScale = 4 };

}  // namespace cv

// Main-window globals read by the node operations: the transform tool of the
// control bar, the local-axes transform mode and the sub-object selection mode.
extern int transform_tool;
extern bool local_axes;
extern bool subobject_mode;

// Free functions with the names that engine code and plug-ins call.
void CVMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
int CVMessageBox(const char* text, const char* caption, int icon);
bool ForceGLView();
void UpdatePanels();
void SetSelParamBlocks();
void UpdateTitle();
void CenterSelected();
void EnableToolsPanel(bool enable);
void ShowContextHelp(int id);
void ShowSimTime(double elapsed_minutes);
void InsertNodeItem(HWND list, Nodo* node);
void UpdateAnimIcon(HWND list, Nodo* node);
void ComboRenameNodo(HWND combo, Nodo* node);
Nodo* OpenSelectNodoWindow(HWND owner, Nodo* current, int mask);
bool OpenSelectNodoMultiple(HWND owner, std::vector<Nodo*>& chosen, int mask,
                            const std::vector<Nodo*>& candidates = {});
STR_File Abre(HWND owner, char kind);
STR_File Graba(HWND owner, char kind);
// `folder` holds kMaxPath bytes: the folder the chooser starts in, then the
// one chosen.
void SelectDir(HWND owner, char* folder);
int FileCheck(const char* path);
void InitMonitor(const char* text);
void UpdateMonitor(int percent);
void ClearMonitor();
void UndoParamStep(bool second, int count, Nodo** nodes, ParamBlock* block, int item, void* value);
void UndoRemoveNode(Nodo* node);
void UndoRemoveBlock(ParamBlock* block);
