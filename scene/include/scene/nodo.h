#pragma once
// Scene nodes and the global node list. Every element of a scene (daemon,
// object, emitter, mesh) is a Nodo; the list headed by `root` owns them all.

#include <cstdint>

#include "cvmath/cvmath.h"
#include "host/host.h"

class ANIFloat;
namespace cv {
class OutputFiles;
class StoredNumbers;
}
class Creador;
class Daemon;
class Descriptor;
class GLView;
class Nodo;

// Node type bits (the `type` field, iterator masks, descriptor categories).
enum NodoType : int {
  NT_DAEMON = 1,
  NT_OBJECT = 2,
  NT_EMITTER = 4,
  NT_MESH = 8,
  NT_TOOL = 16,  // descriptor category only, never a node
  NT_ALL = 31,
};

// Messages passed to Nodo::Notify and Nodo::BroadCast.
enum NodoMessage : unsigned {
  NM_MOVED = 1,                // argument: the moved node
  NM_DELETED = 2,              // argument: the deleted node; null for the node itself
  NM_DESELECTED = 4,           // the node stops being the selected node
  NM_LINKED = 8,               // argument: the other node
  NM_UNLINKED = 16,            // argument: the node that held the link
  NM_GEOMETRY = 32,            // argument: the reloaded node
  NM_FRAME_SET = 64,
  NM_ANIMATED = 128,
  NM_RESET = 512,
  NM_PARTICLE_REMOVED = 1024,  // argument: the particle
  NM_PARENT_CHANGED = 2048,
  NM_RENAMED = 4096,
  NM_SPACING = 8192,           // to an emitter: its fluid's particle spacing was read from a particle file
};

// Record attached to one link between two nodes; owned by the node whose link
// holds it (removing the link destroys it).
class Data {
 public:
  virtual ~Data();
  virtual void Load();
  virtual void Save();
  // The link is taken away but the record kept for the history to give
  // back (true), or given back (false): what it keeps in the scene beside
  // its link (its animated parameters) leaves the scene meanwhile.
  virtual void SetKept(bool kept);
  int32_t kind = 0;  // 0 base, 1 the mesh node's per-fluid record
};

// Number of transform channels: position, rotation and scale X, Y, Z.
constexpr int kTransformChannels = 9;

class Nodo {
 public:
  Nodo();
  // Nodes own their link and sub-selection arrays; a copy would free them
  // twice. Clones are made with BaseCopy.
  Nodo(const Nodo&) = delete;
  Nodo& operator=(const Nodo&) = delete;

  // The virtual operations, in this order.
  virtual ~Nodo();
  // Sets the pen's colour to DisplayColor(); subclasses draw after it.
  virtual void Display(GLView* view);
  virtual void Save();
  virtual void Load();
  virtual void PostLoad();
  virtual void LoadCache(char* folder);
  virtual void SaveCache(char* folder);
  virtual bool Move(Vector d);
  virtual bool Rotate(Vector axis, float angle);
  virtual bool Rotate(Vector d);
  virtual bool Scale(Vector d);
  virtual void AboutReset();
  virtual void CalculaDependientes();
  virtual void Notify(unsigned message, void* argument);
  virtual void UpdateLink();
  virtual void UndoChangePos();
  virtual void BaseCopy(Nodo* destination, Nodo* source);
  virtual Nodo* Clone();
  virtual void SetParameterBlock();
  virtual int GetSubSize();
  virtual void DisplaySel(GLView* view);
  virtual void ProcSelBuffer(unsigned* names, int count);
  virtual void CleanSel();

  // Questions the base asks its subclasses (the answers of a plain node):
  // the node types that may link this node (a daemon answers its
  // Daemon::GetLinkTypes);
  virtual int AcceptedLinkTypes() const { return NT_ALL; }
  // whether AttachToList keeps the name (an object driven by a scene-data file);
  virtual bool KeepsNameOnAttach() const { return false; }
  // whether the transform items are locked (scene-data object with "Lock animation");
  virtual bool TransformItemsLocked() const { return false; }
  // the variable of a type-specific standard item (238 emitters, 284 objects).
  virtual void* StandardItemValue(int item_id) { (void)item_id; return nullptr; }
  // The numbers the node keeps from its record, for the scene reader to look
  // at (see cv::StoredNumbers); a subclass lists its own after its base's.
  virtual void ListStoredNumbers(cv::StoredNumbers& list);
  // The files the node itself writes over a run of the frames `list` holds
  // (see cv::OutputFiles), as it names them; a plain node writes none. The
  // program's own outputs (particle files, meshes, textures, caches of the
  // scene) are not listed here.
  virtual void ListOutputFiles(cv::OutputFiles& list) const;
  // The files the node writes when a frame is shown rather than by a run (a
  // playback, a look at a frame), into `written`, and the numbered files it
  // reads then, into `read` (see cv::OutputFiles); a plain node has none.
  virtual void ListShownFrameFiles(cv::OutputFiles& written, cv::OutputFiles& read) const;

  // Node list.
  int GetIndex(bool same_type) const;
  void AttachToList();
  void AtaNodos();

  // Links.
  int AddRefNode(Nodo* node);
  int AddRefNode(Nodo* node, Data* data);
  void DelRefNode(Nodo* node);
  void DelAllRefNodes();
  void DelAllRefNodes(int mask);
  int GetNumberOfRefNodes() const;
  int GetNumberOfRefNodes(int mask) const;
  int GetRefNodeIndex(Nodo* node) const;
  Data* GetDataRef(Nodo* node) const;

  // Parent link.
  void SetLink(Nodo* parent);
  // True when following parent links from `parent` reaches this node, so that
  // making `parent` its parent would close a cycle; logs the refusal.
  bool RefusesParent(const Nodo* parent) const;
  void OpenLinkWindow(HWND owner);
  void AbreLink(HWND dialog, int px, int py, int pz, int rx, int ry, int rz, int button);
  void ActualizaIcono(HWND dialog, int px, int py, int pz, int rx, int ry, int rz, int button);

  // Messages.
  void BroadCast(unsigned message);

  // Transforms.
  void UpdateStaticMatrix();
  Matrix GimmeMatrix() const;
  // The node's position and rotation given back from the world matrix `w`
  // it stands at, so that its matrix composed again from its values (as the
  // next edit composes it) puts it there: free, its position is where `w`
  // puts its pivot; under its parent, both are relative to the parent's
  // world matrix, under which no pivot is applied. The rotation is `angles`
  // when given (the turn's own Euler angles, in the frame the values are in),
  // else `w`'s turn without its scale; with `keep_turns`, whole turns are
  // added or taken so that it lies nearest the rotation the node had. Its
  // scale stays.
  void TakeWorldPlace(const Matrix& w, const Vector* angles = nullptr, bool keep_turns = true);

  // Selection.
  void AddToSelection(bool add);
  void RemFromSelection();
  bool IsSelected() const;

  // Defined with the plug-in host: drop the descriptor from the loaded table
  // when no other daemon or emitter uses it.
  void CheckDescriptorInUse();
  // Defined with the workspace file: the node's link record.
  void SaveLink();
  void LoadLink();
  void SaveReferences();
  void LoadReferences();

  // ---- fields, in this order ----
  Nodo* next = nullptr;
  uint32_t type = 0;
  Descriptor* descriptor = nullptr;
  uint32_t id = 0;
  char name[256] = {};
  Vector position;
  Vector rotation;
  Vector scale{1.0f, 1.0f, 1.0f};
  Vector pivot;
  Vector extra_vector;           // kept for subclasses; saved
  Vector extra_vector_unsaved;   // kept for subclasses; not saved
  Vector extra_vectors[4];       // kept for subclasses; saved since version 65
  Matrix matrix;
  Matrix world;
  Matrix extra_matrix_unsaved;   // kept for subclasses; not saved
  Matrix extra_matrix;           // kept for subclasses; saved since version 65
  Nodo* link = nullptr;
  Nodo** refs = nullptr;
  Data** ref_data = nullptr;
  int32_t ref_count = 0;
  int32_t* subsel = nullptr;     // allocated with malloc, freed by CleanSel
  int32_t subsel_count = 0;
  uint8_t extra_byte = 2;        // kept for subclasses (objects: display mode); saved since 63
  uint8_t extra_byte_unsaved = 0;  // kept for subclasses; copied, not saved
  int32_t subsel_mode = 0;
  bool enabled = true;
  uint32_t flags = 0;
  // The colour the node is drawn in: dim when disabled, white when selected
  // (yellow in sub-object mode), its own colour otherwise.
  Vector DisplayColor() const;
  // Kept in the node's record. Drawing does not write it: several viewports
  // draw a node at once, each with the colour DisplayColor() gives.
  Vector display_color;
  Vector color{0.6f, 0.6f, 0.6f};
  int32_t stream_kind = 0;
  ANIFloat* ani[kTransformChannels] = {};

  // The world matrix the node has at `time`: its keyed position, rotation
  // and scale taken at that time, under its parent's matrix at that time. A
  // node that no key places, nor any of its parents, is where it stands.
  Matrix WorldAt(float time) const;
  // Whether keys place the node: its own transform's, or a parent's.
  bool PlacedByKeys() const;

 protected:
  // The node's own transform from the given position, rotation and scale.
  Matrix ComposeLocal(const Vector& at_position, const Vector& at_rotation, const Vector& at_scale,
                      bool with_pivot) const;

 private:
  void InsertAfter(Nodo* previous);
  void RemoveLinkAt(int index);
  Matrix ComposeLocal(bool with_pivot) const;
};

// Iterates the node list, or one node's links, filtered by a type mask. The
// node at hand is `current`; code that deletes nodes while walking takes the
// next one first.
class Iterator {
 public:
  explicit Iterator(int mask);
  Iterator(int mask, Nodo* owner);
  void Next();
  bool IsDone() const { return current == nullptr; }

  int32_t mask;
  Nodo* current = nullptr;
  Nodo* owner = nullptr;
  int32_t index = 0;
  int32_t count = 0;

 private:
  void SeekFrom(Nodo* start);
  void SeekLink(int start);
};

// ---- global state ----
extern Nodo* root;
extern Nodo* selnodo;
extern Nodo** mulnodo;
extern int32_t mulnodo_count;  // read with GetNumberOfSelected
extern Daemon* seldaemon;
extern Creador* selcrea;
extern int32_t matrix_method;
extern int32_t AX;
extern int32_t AY;
extern int32_t AZ;
// Version of the scene file being read (the newest when none is).
extern int32_t workspace_version;
// True while a scene file is being read: new nodes keep their names.
extern bool loading_workspace;

constexpr int32_t kWorkspaceVersion = 107;

// ---- node list and lookup ----
int GetNumberOfNodes(int mask);
Nodo* GetNode(int type, int n);
Nodo* GetNode(const char* name);
Nodo* GetNode(unsigned id);
void DeleteNodo(Nodo* node, bool refresh);
void DeleteNodos(int mask);

// ---- selection ----
int GetNumberOfSelected();
void ClearSelection();
bool IsMixedSelection();
bool SelectionHasType(int mask);

// ---- factory ----
Nodo* CreaNodo(Descriptor* descriptor);
// Creates the node's transform channels and its "Enable/Disable" channel.
void CreateTransformANI(Nodo* node);

// ---- memory that crosses a module boundary ----
void* malloc_cv(unsigned size);
void free_cv(void* block);

namespace cv {

// Services that other modules provide to the node list. Each may stay null.
// Who sets it: both programs set release_plugin_class, update_output_flags, run_active; the desktop program
// node_deleted.
struct NodeListHooks {
  // Unload the plug-in library of a class when no node of its classes is left.
  void (*release_plugin_class)(int class_id) = nullptr;
  // Recompute the output flags after a node was deleted.
  void (*update_output_flags)() = nullptr;
  // True while a simulation run is active.
  bool (*run_active)() = nullptr;
  // The node is being deleted (still whole, under the change lock): every
  // window, list and dialog that shows it lets go of it or closes.
  void (*node_deleted)(Nodo* node) = nullptr;
};
NodeListHooks& NodeHooks();

// A rename by the user: refused with "Name conflict with other items" when
// another node has the name (ignoring case); otherwise the text, cut to the
// name's width, becomes the name, the node gets message 4096 and the windows
// that list it hear of it (ComboRenameNodo).
bool RenameNode(Nodo* node, const char* text);

// The node is still in the scene's node list (a window's remembered node may
// have been deleted since).
bool NodeInScene(const Nodo* node);

// Every node of the type (NT_*), in list order, becomes the selection; the
// last one becomes `selnodo`.
void SelectAllOfType(int type);
// Deletes every selected node of the type, one at a time, with refresh.
void DeleteSelectedOfType(int type);

// The node's name becomes the class name of its descriptor (when it has one).
void TakeClassName(Nodo* node);

// Serial numbers run from 01 to 999: how many more nodes of the type that
// enter the list named `base` can still get a name of their own.
int SerialNamesLeft(const char* base, uint32_t type);

// Euler angles (degrees, convention `matrix_method`) of m with its scale removed.
Vector EulerWithoutScale(const Matrix& m);

// One change of the links nodes hold (not their parents) by the user, a
// step of the history: while the outermost one lives on a thread, a link
// taken away there keeps its record (a mesh's settings for a fluid); when
// it ends, every node whose links it changed is recorded with its linked
// nodes and their records before and after, and the records of the links
// taken away go with the step.
class LinkEdit {
 public:
  LinkEdit();
  ~LinkEdit();
  LinkEdit(const LinkEdit&) = delete;
  LinkEdit& operator=(const LinkEdit&) = delete;
  // A link's record taken away while an edit lives on this thread is kept
  // by it (true); else it is for the caller to delete.
  static bool Keep(Data* record);
  // Every link of `node` is taken away at once, telling no node.
  static void Silent(const Nodo* node);

 private:
  struct Held {
    Nodo* node;
    std::vector<Nodo*> links;
    std::vector<Data*> records;
  };
  LinkEdit* outer_;
  std::vector<Held> before_;
  std::vector<Data*> taken_;
  std::vector<const Nodo*> silent_;
};

// The links of `node` go from `from` to `links`, in order, as a step of the
// history gives them back: a link it keeps keeps its record unless `records`
// (one per link) names one that `kept` holds, which comes back; the records
// of links taken away go to `kept`. A link the node holds that neither list
// names (made since by no step, as a new daemon's) stays, after them. The
// nodes hear of it as of links made and taken away one by one (of links
// taken away only when `tell_gone`).
void SetNodeLinks(Nodo* node, const std::vector<Nodo*>& from, const std::vector<Nodo*>& links,
                  const std::vector<Data*>& records, LinkRecords& kept, bool tell_gone);

// Where `node` stands now (see NodePlace).
void TakeNodePlace(const Nodo* node, NodePlace& place);
// A change that may place `node` (a parent given or taken), done: where it
// stood before (`before`) and stands now, kept in `pick`, which says
// whether its transform and its reset place moved.
void KeepPickPlace(const Nodo* node, const NodePlace& before, NodePick& pick);

}  // namespace cv
