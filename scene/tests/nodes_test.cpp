// The node list: naming, links and their messages, the parent link, deletion,
// selection, iteration and the transform matrices.

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "scene/descriptor.h"
#include "scene_test_util.h"

namespace scenetest {
namespace {

using Names = std::vector<std::string>;

// ---- naming ----

struct NamingCase {
  // The title becomes part of the test's name, where googletest accepts no spaces or punctuation.
  const char* title;
  std::vector<std::pair<uint32_t, std::string>> listed;  // listed as they stand, in order
  uint32_t type;
  std::string base;
  // The value of loading_workspace while the node under test is added; the listed nodes are added
  // with it set to true in any case.
  bool loading;
  std::string expected_name;
  Names expected_order;
};

// The fixture supplies the node list and the second base the table row, so each row runs on a list
// of its own.
class Naming : public SceneTest, public ::testing::WithParamInterface<NamingCase> {};

TEST_P(Naming, NewNodeGetsFirstFreeSerialInOrder) {
  const NamingCase& c = GetParam();
  // List the existing names verbatim, in order.
  loading_workspace = true;
  // While loading_workspace is true a name is kept as given and the node is appended. That is how
  // the table can set up gaps, bare names and odd orders that normal adding would not produce.
  for (const auto& [type, name] : c.listed) Add(type, name.c_str());
  loading_workspace = c.loading;
  SpyNode* n = Add(c.type, c.base.c_str());
  EXPECT_EQ(std::string(n->name), c.expected_name);
  // The order matters as much as the name: a node goes next to its neighbours in the sequence, not
  // simply to the end.
  EXPECT_EQ(Names(), c.expected_order);
}

// With Circle01, Circle02 and Circle04 listed, the first free serial is 3, and the node goes
// behind Circle02. Serial 01 goes to the head when the list has no emitter or its first emitter is
// already Circle02. It does not always do so: A01 lands behind the two emitters whose names were
// passed over.
INSTANTIATE_TEST_SUITE_P(
    Table, Naming,
    ::testing::Values(
        NamingCase{"FirstOfTypeGoesToHead", {{NT_OBJECT, "Box01"}}, NT_EMITTER, "Circle", false, "Circle01",
                   {"Circle01", "Box01"}},
        NamingCase{"GapIsFilled",
                   {{NT_EMITTER, "Circle01"}, {NT_EMITTER, "Circle02"}, {NT_EMITTER, "Circle04"}},
                   NT_EMITTER, "Circle", false, "Circle03",
                   {"Circle01", "Circle02", "Circle03", "Circle04"}},
        NamingCase{"SequenceBrokenAtFirstGoesToHead", {{NT_DAEMON, "X"}, {NT_EMITTER, "Circle02"}}, NT_EMITTER,
                   "Circle", false, "Circle01", {"Circle01", "X", "Circle02"}},
        NamingCase{"OtherTypesAreNotCounted", {{NT_DAEMON, "Circle01"}, {NT_EMITTER, "Square01"}}, NT_EMITTER,
                   "Circle", false, "Circle01", {"Circle01", "Square01", "Circle01"}},
        NamingCase{"OtherBaseNamesArePassedOver",
                   {{NT_EMITTER, "Circle01"}, {NT_EMITTER, "Square01"}, {NT_EMITTER, "Circle02"}}, NT_EMITTER,
                   "Circle", false, "Circle03", {"Circle01", "Square01", "Circle02", "Circle03"}},
        NamingCase{"BaseComparedIgnoringCase", {{NT_EMITTER, "circle01"}}, NT_EMITTER, "Circle", false,
                   "Circle02", {"circle01", "Circle02"}},
        NamingCase{"NamesShorterThanTheCutArePassedOver", {{NT_EMITTER, "A"}, {NT_EMITTER, ""}}, NT_EMITTER, "A",
                   false, "A01", {"A", "", "A01"}},
        NamingCase{"ReadingAWorkspaceKeepsNamesAndAppends", {{NT_EMITTER, "Circle01"}}, NT_EMITTER, "Circle07",
                   true, "Circle07", {"Circle01", "Circle07"}}),
    [](const ::testing::TestParamInfo<NamingCase>& info) { return std::string(info.param.title); });

TEST_F(SceneTest, HundredthNameHasThreeDigits) {
  for (int i = 0; i < 99; ++i) Add(NT_EMITTER, "Circle");
  // The index counts from 0 within the type, so 98 is the ninety-ninth emitter.
  EXPECT_STREQ(GetNode(NT_EMITTER, 98)->name, "Circle99");
  SpyNode* n = Add(NT_EMITTER, "Circle");
  EXPECT_STREQ(n->name, "Circle100");
  // The node stands at the end, after Circle99. The Circle101 that follows shows that a
  // three-digit serial is read back when the next name is sought.
  EXPECT_EQ(n->GetIndex(false), 99);
  EXPECT_STREQ(Add(NT_EMITTER, "Circle")->name, "Circle101");
}

// Serials end at 999: a thousandth node of one base would take four digits
// that no later walk reads as a serial, and names would repeat. The names
// left count only nodes of the type carrying the base and a serial.
TEST_F(SceneTest, SerialNamesRunOutAtNineHundredNinetyNine) {
  // No name is taken yet, so the whole range from 1 to 999 is left.
  EXPECT_EQ(cv::SerialNamesLeft("Circle", NT_EMITTER), 999);
  Add(NT_DAEMON, "Circle");        // another type
  Add(NT_EMITTER, "Square");       // another base
  // The name is changed in place, without RenameNode, so that the node keeps its type and serial
  // but no longer carries the base.
  Add(NT_EMITTER, "Circle")->name[0] = 'X';  // renamed: Xircle01
  EXPECT_EQ(cv::SerialNamesLeft("Circle", NT_EMITTER), 999);
  // These take Circle01 to Circle998. None of the three nodes added before holds a Circle serial
  // among the emitters, so a single name is left, and asking in lower case gives the same answer.
  for (int i = 0; i < 998; ++i) Add(NT_EMITTER, "Circle");
  EXPECT_EQ(cv::SerialNamesLeft("circle", NT_EMITTER), 1);
  EXPECT_STREQ(Add(NT_EMITTER, "Circle")->name, "Circle999");
  EXPECT_EQ(cv::SerialNamesLeft("Circle", NT_EMITTER), 0);
}

TEST_F(SceneTest, LongBaseNameIsCutNotOverrun) {
  // 255 characters and the terminator fill the name completely, so there is no room for the serial
  // and the length must not grow.
  std::string base(255, 'n');
  SpyNode* n = Add(NT_EMITTER, base.c_str());
  EXPECT_EQ(std::strlen(n->name), 255u);
}

TEST_F(SceneTest, IdsAndLookups) {
  SpyNode* a = Add(NT_EMITTER, "Circle");
  SpyNode* b = Add(NT_DAEMON, "Gravity");
  SpyNode* c = Add(NT_EMITTER, "Circle");
  // Ids follow the order of creation and not the place in the list: the daemon has id 2 although
  // it stands at the head.
  EXPECT_EQ(a->id, 1u);
  EXPECT_EQ(b->id, 2u);
  EXPECT_EQ(c->id, 3u);
  EXPECT_EQ(GetNode(2u), b);
  EXPECT_EQ(GetNode(9u), nullptr);
  EXPECT_EQ(GetNode("Circle02"), c);
  EXPECT_EQ(GetNode("circle02"), nullptr);  // case-sensitive
  EXPECT_EQ(GetNode(NT_EMITTER, 1), c);
  EXPECT_EQ(GetNode(NT_EMITTER, 2), nullptr);
  EXPECT_EQ(GetNode(NT_EMITTER | NT_DAEMON, 0), nullptr);  // the type must match exactly
  EXPECT_EQ(GetNumberOfNodes(NT_EMITTER), 2);
  EXPECT_EQ(GetNumberOfNodes(NT_ALL), 3);
  EXPECT_EQ(b->GetIndex(false), 0);  // first daemon went to the head
  // With true the index counts nodes of the same type only. The list runs Gravity, Circle01,
  // Circle02, so c is second among the emitters while it is third overall.
  EXPECT_EQ(c->GetIndex(true), 1);
  SpyNode unlisted(NT_MESH, "M");
  // A node that was never attached has no place in the list, which is reported as -1 and not as
  // index 0.
  EXPECT_EQ(unlisted.GetIndex(false), -1);
}

// ---- links ----

TEST_F(SceneTest, RefusedLinksReturnMinusOneAndSendNothing) {
  SpyNode* emitter = Add(NT_EMITTER, "Circle");
  SpyNode* object = Add(NT_OBJECT, "Box");
  // The third argument is the mask of types this daemon accepts as holders. It lets emitters link
  // to it and turns the object away.
  SpyNode* daemon_for_emitters = Add(NT_DAEMON, "Wind", NT_EMITTER);
  ASSERT_EQ(emitter->AddRefNode(object), 0);
  // The accepted link above has sent its messages already; clearing them leaves only what the
  // refused calls might send.
  emitter->messages.clear();
  object->messages.clear();

  struct Case {
    const char* title;
    Nodo* holder;
    Nodo* target;
  } cases[] = {
      {"null", emitter, nullptr},
      {"self", emitter, emitter},
      {"duplicate", emitter, object},
      {"daemon mask lacks the type", object, daemon_for_emitters},
  };
  // Every refusal must leave the number of links alone as well as return -1, since a caller takes
  // other results for the index of the new link.
  for (const Case& c : cases) {
    int before = c.holder->GetNumberOfRefNodes();
    EXPECT_EQ(c.holder->AddRefNode(c.target), -1) << c.title;
    EXPECT_EQ(c.holder->GetNumberOfRefNodes(), before) << c.title;
  }
  EXPECT_TRUE(emitter->messages.empty());
  EXPECT_TRUE(object->messages.empty());
  EXPECT_TRUE(daemon_for_emitters->messages.empty());
  // The same daemon accepts an emitter.
  EXPECT_EQ(emitter->AddRefNode(daemon_for_emitters), 1);
}

// The record counts its living instances in an int that belongs to the test, so a test can see
// when a record is destroyed. That int must outlive every record pointing to it.
struct CountedData : Data {
  explicit CountedData(int* live) : live_(live) { ++*live_; }
  ~CountedData() override { --*live_; }
  int* live_;
};

TEST_F(SceneTest, LinkMessagesAndRecords) {
  SpyNode* mesh = Add(NT_MESH, "Mesh");
  SpyNode* a = Add(NT_EMITTER, "Circle");
  SpyNode* b = Add(NT_EMITTER, "Circle");
  int live = 0;
  // The record is made with new because an accepted link takes it over: DelRefNode destroys it
  // together with the link.
  auto* record = new CountedData(&live);
  EXPECT_EQ(mesh->AddRefNode(a, record), 0);
  EXPECT_EQ(mesh->AddRefNode(b), 1);
  // The holder receives one message for each link and the target one for its own, and each message
  // carries the node at the other end.
  ASSERT_EQ(mesh->messages.size(), 2u);
  EXPECT_EQ(mesh->messages[0].code, NM_LINKED);
  EXPECT_EQ(mesh->messages[0].argument, a);
  ASSERT_EQ(a->messages.size(), 1u);
  EXPECT_EQ(a->messages[0].code, NM_LINKED);
  EXPECT_EQ(a->messages[0].argument, mesh);
  EXPECT_EQ(mesh->GetDataRef(a), record);
  EXPECT_EQ(mesh->GetDataRef(b), nullptr);
  EXPECT_EQ(a->GetNumberOfRefNodes(), 0);  // links are one-way

  mesh->DelRefNode(a);
  EXPECT_EQ(live, 0);  // the record died with its link
  EXPECT_EQ(a->Count(NM_UNLINKED), 1);
  EXPECT_EQ(a->messages.back().argument, mesh);
  // Links close up after a removal, so b moves from index 1 to 0. An index kept across DelRefNode
  // no longer points to the same link.
  EXPECT_EQ(mesh->GetRefNodeIndex(b), 0);
  mesh->DelRefNode(a);  // not linked: nothing
  EXPECT_EQ(a->Count(NM_UNLINKED), 1);

  // A refused link leaves the record with the caller.
  CountedData spare(&live);
  EXPECT_EQ(mesh->AddRefNode(b, &spare), -1);
  EXPECT_EQ(mesh->GetDataRef(b), nullptr);
}

TEST_F(SceneTest, DelAllRefNodesByMaskSendsUnlinkToEachRemoved) {
  SpyNode* emitter = Add(NT_EMITTER, "Circle");
  SpyNode* d1 = Add(NT_DAEMON, "Wind");
  SpyNode* o1 = Add(NT_OBJECT, "Box");
  SpyNode* d2 = Add(NT_DAEMON, "Wind");
  for (Nodo* n : {static_cast<Nodo*>(d1), static_cast<Nodo*>(o1), static_cast<Nodo*>(d2)}) emitter->AddRefNode(n);
  // The daemons stand at 0 and 2 with the object between them. The links shift as they are
  // removed, so the walk must neither jump over an entry nor stop before the last.
  emitter->DelAllRefNodes(NT_DAEMON);
  EXPECT_EQ(emitter->GetNumberOfRefNodes(), 1);
  EXPECT_EQ(emitter->refs[0], o1);
  EXPECT_EQ(d1->Count(NM_UNLINKED), 1);
  EXPECT_EQ(d2->Count(NM_UNLINKED), 1);
  EXPECT_EQ(o1->Count(NM_UNLINKED), 0);
  // Without a mask every link goes and the targets are not told, unlike the call with a mask,
  // which sent NM_UNLINKED to both daemons.
  emitter->DelAllRefNodes();
  EXPECT_EQ(emitter->GetNumberOfRefNodes(), 0);
  EXPECT_EQ(o1->Count(NM_UNLINKED), 0);  // silently
}

TEST_F(SceneTest, EmitterLinkedToItsParentObjectWarns) {
  SpyNode* object = Add(NT_OBJECT, "Box");
  SpyNode* emitter = Add(NT_EMITTER, "Circle");
  // The object is made the parent first; adding the same object as a reference afterwards is what
  // causes the warning.
  emitter->SetLink(object);
  host.logs.clear();
  // The warning does not refuse the link: it is made and gets index 0.
  EXPECT_EQ(emitter->AddRefNode(object), 0);
  ASSERT_EQ(host.logs.size(), 1u);
  EXPECT_EQ(host.logs[0], " Warning: Circle01 is also linked to Box01");
}

TEST_F(SceneTest, IteratorMasksOverLinksAndList) {
  SpyNode* mesh = Add(NT_MESH, "Mesh");
  SpyNode* emitter = Add(NT_EMITTER, "Circle");
  SpyNode* daemon = Add(NT_DAEMON, "Wind");
  mesh->AddRefNode(daemon);
  mesh->AddRefNode(emitter);

  // The iterator is taken by value, so each walk uses up its own copy.
  auto walk = [](Iterator it) {
    std::vector<Nodo*> seen;
    for (; !it.IsDone(); it.Next()) seen.push_back(it.current);
    return seen;
  };
  // Given a node, the iterator walks that node's links in the order they were added; given only a
  // mask, it walks the whole list in list order.
  EXPECT_EQ(walk(Iterator(NT_EMITTER, mesh)), std::vector<Nodo*>{emitter});
  EXPECT_EQ(walk(Iterator(NT_ALL, mesh)), (std::vector<Nodo*>{daemon, emitter}));
  EXPECT_TRUE(Iterator(NT_ALL, emitter).IsDone());  // no links
  EXPECT_TRUE(Iterator(NT_OBJECT).IsDone());
  // Each first node of a type went to the head, so the list runs daemon, emitter, mesh, the
  // reverse of creation. The mask takes out the emitter in the middle.
  EXPECT_EQ(walk(Iterator(NT_MESH | NT_DAEMON)), (std::vector<Nodo*>{daemon, mesh}));

  // Unlinking while walking the links stays inside the shrunken array.
  int steps = 0;
  // The limit of three steps ends the loop should the iterator ever fail to finish.
  for (Iterator it(NT_ALL, mesh); !it.IsDone() && steps < 3; ++steps) {
    // The daemon at index 0 is unlinked and the emitter moves into its place. Next then goes to
    // index 1, which equals the new count, so the walk ends after one step and the emitter is not
    // visited.
    mesh->DelRefNode(it.current);
    it.Next();
  }
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(mesh->GetNumberOfRefNodes(), 1);
}

// ---- parent link ----

TEST_F(SceneTest, SetLinkRefusesCycles) {
  SpyNode* a = Add(NT_OBJECT, "A");
  SpyNode* b = Add(NT_OBJECT, "B");
  SpyNode* c = Add(NT_OBJECT, "C");
  // This builds the chain in which c follows b and b follows a, so every later attempt to put a
  // below c or b below c would close a ring.
  b->SetLink(a);
  c->SetLink(b);
  EXPECT_EQ(b->Count(NM_PARENT_CHANGED), 1);
  // The message carries nullptr here and not the new parent; a receiver finds that one in link.
  EXPECT_EQ(b->messages.back().argument, nullptr);
  host.logs.clear();

  a->SetLink(a);
  // Climbing from c through b arrives at a, so the link is refused although c is not a direct
  // follower of a.
  a->SetLink(c);
  ASSERT_EQ(host.logs.size(), 2u);
  EXPECT_EQ(host.logs[0], "Direct self-link not permitted!");
  EXPECT_EQ(host.logs[1], "Indirect self-link not permitted!");
  EXPECT_EQ(host.kinds[0], cv::LogKind::Warning);
  EXPECT_EQ(a->link, nullptr);
  EXPECT_EQ(a->Count(NM_PARENT_CHANGED), 0);

  // The refused node keeps its old parent.
  b->SetLink(c);
  EXPECT_EQ(b->link, a);
}

TEST_F(SceneTest, OpenLinkWindowCancelledKeepsParent) {
  SpyNode* a = Add(NT_OBJECT, "A");
  SpyNode* b = Add(NT_OBJECT, "B");
  b->SetLink(a);
  b->OpenLinkWindow(nullptr);  // headless: the dialog is cancelled
  EXPECT_EQ(b->link, a);
}

TEST_F(SceneTest, DeletingParentKeepsFollowerInTheWorld) {
  SpyNode* parent = Add(NT_OBJECT, "Parent");
  SpyNode* child = Add(NT_EMITTER, "Child");
  SpyNode* bystander = Add(NT_DAEMON, "Wind");
  parent->position = Vector(1, 2, 3);
  parent->rotation = Vector(0, 30, 10);
  // The parent's matrix has to be current before the child is linked, because the child's world
  // matrix is worked out from it.
  parent->UpdateStaticMatrix();
  child->position = Vector(0.5f, -1, 2);
  child->rotation = Vector(20, 0, 5);
  child->scale = Vector(2, 2, 2);
  child->SetLink(parent);
  child->AddRefNode(parent);
  bystander->AddRefNode(child);
  // SetLink has already brought the child's world matrix up to date, so this copy is the placement
  // the deletion must preserve.
  Matrix before = child->world;

  DeleteNodo(parent, true);
  EXPECT_EQ(child->link, nullptr);
  EXPECT_EQ(child->GetNumberOfRefNodes(), 0);
  EXPECT_EQ(child->scale, Vector(2, 2, 2));
  // The matrix is worked out again from position and rotation. This shows that the deletion
  // rewrote those values for a node without a parent and did not merely leave an old matrix in
  // place.
  child->UpdateStaticMatrix();
  // The angles are recovered from a matrix and turned back into one, so the comparison allows for
  // rounding.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(child->world.e[i], before.e[i], 2e-5f) << i;
  // The bystander is linked to the child only, yet it hears of the parent's deletion: the message
  // is not limited to nodes connected with the deleted one.
  EXPECT_EQ(bystander->Count(NM_DELETED), 1);
  EXPECT_EQ(GetNumberOfNodes(NT_ALL), 2);
}

TEST_F(SceneTest, FollowersFollowMovedParentAlongTheChain) {
  SpyNode* a = Add(NT_OBJECT, "A");
  SpyNode* b = Add(NT_OBJECT, "B");
  SpyNode* c = Add(NT_OBJECT, "C");
  b->position = Vector(1, 0, 0);
  c->position = Vector(0, 1, 0);
  b->SetLink(a);
  c->SetLink(b);
  a->position = Vector(0, 0, 5);
  a->UpdateStaticMatrix();
  // The move is announced from a and has to reach c by way of b. The offsets add up to (0,0,5) +
  // (1,0,0) + (0,1,0) = (1,1,5).
  a->BroadCast(NM_MOVED);
  EXPECT_EQ(c->world.GetTranslation(), Vector(1, 1, 5));
}

// ---- deletion and selection ----

TEST_F(SceneTest, DeletionSendsMessagesAndLeavesSelectionSound) {
  SpyNode* a = Add(NT_EMITTER, "Circle");
  SpyNode* b = Add(NT_EMITTER, "Circle");
  SpyNode* c = Add(NT_DAEMON, "Wind");
  a->AddToSelection(false);
  // selnodo is set by hand and b is not put into the selection, so the two can be checked apart:
  // deleting b clears selnodo and leaves a selected.
  selnodo = b;

  // Deleting a node that is not selected keeps the selection.
  DeleteNodo(b, false);
  EXPECT_EQ(selnodo, nullptr);
  EXPECT_EQ(GetNumberOfSelected(), 1);
  EXPECT_TRUE(a->IsSelected());
  EXPECT_EQ(a->Count(NM_DELETED), 1);
  // b has been deleted by now, so the pointer serves only for comparison and must not be followed.
  EXPECT_EQ(a->messages.back().argument, b);

  c->AddToSelection(true);
  // Deleting a selected node closes the gap it leaves: c moves from the second place in mulnodo to
  // the first.
  DeleteNodo(a, false);
  EXPECT_EQ(GetNumberOfSelected(), 1);
  EXPECT_EQ(mulnodo[0], c);
  DeleteNodos(NT_ALL);
  EXPECT_EQ(root, nullptr);
  EXPECT_EQ(GetNumberOfSelected(), 0);
}

TEST_F(SceneTest, SelectionOperations) {
  SpyNode* a = Add(NT_EMITTER, "Circle");
  SpyNode* b = Add(NT_EMITTER, "Circle");
  SpyNode* d = Add(NT_DAEMON, "Wind");
  // The argument tells whether to add to the selection (true) or to replace it (false). With
  // either value a node that is already selected changes nothing.
  a->AddToSelection(false);
  a->AddToSelection(true);  // already selected: nothing
  b->AddToSelection(true);
  EXPECT_EQ(GetNumberOfSelected(), 2);
  EXPECT_FALSE(IsMixedSelection());
  EXPECT_TRUE(SelectionHasType(NT_EMITTER));
  EXPECT_FALSE(SelectionHasType(NT_DAEMON));
  d->AddToSelection(true);
  EXPECT_TRUE(IsMixedSelection());
  a->RemFromSelection();
  EXPECT_EQ(mulnodo[0], b);
  EXPECT_EQ(mulnodo[1], d);
  d->AddToSelection(false);  // already selected: nothing
  EXPECT_EQ(GetNumberOfSelected(), 2);
  a->AddToSelection(false);  // replaces the selection
  EXPECT_EQ(GetNumberOfSelected(), 1);
  EXPECT_EQ(mulnodo[0], a);
  // selnodo is separate from the selection array, and ClearSelection must reset both.
  selnodo = d;
  ClearSelection();
  EXPECT_EQ(GetNumberOfSelected(), 0);
  EXPECT_EQ(selnodo, nullptr);
}

// ---- transforms ----

Matrix Expected(int method, const Vector& p, const Vector& r, const Vector& s, const Vector& pivot) {
  // Node angles are in degrees and the rotation matrices take radians; k is pi / 180.
  const float k = 0.017453292f;
  Matrix t, rx, ry, rz, sc, pv;
  t.MatrixTranslation(p);
  sc.MatrixScale(s);
  pv.MatrixTranslation(-pivot);
  Matrix rot;
  // The order of the axes depends on the method: 2 uses Y, Z, X; 3 uses X, Y, Z with all angles
  // negated; any other value uses Y, X, Z.
  if (method == 2) {
    rot = ry.MatrixRotationY(r.y * k) * rz.MatrixRotationZ(r.z * k) * rx.MatrixRotationX(r.x * k);
  } else if (method == 3) {
    rot = rx.MatrixRotationX(-r.x * k) * ry.MatrixRotationY(-r.y * k) * rz.MatrixRotationZ(-r.z * k);
  } else {
    rot = ry.MatrixRotationY(r.y * k) * rx.MatrixRotationX(r.x * k) * rz.MatrixRotationZ(r.z * k);
  }
  // The rightmost factor acts on a point first: the pivot is taken off, then come scale, rotation
  // and position. A point at the pivot therefore becomes the origin and ends exactly at p, here
  // (1, -2, 3), whatever the rotation and scale.
  return t * rot * sc * pv;
}

TEST_F(SceneTest, MatricesForEachMatrixMethod) {
  SpyNode* n = Add(NT_EMITTER, "Circle");
  SpyNode* identity_parent = Add(NT_OBJECT, "Box");
  n->position = Vector(1, -2, 3);
  n->rotation = Vector(10, 20, 30);
  n->scale = Vector(1.5f, 2, 0.5f);
  n->pivot = Vector(0.25f, 0, -1);
  for (int method : {1, 2, 3}) {
    matrix_method = method;
    n->UpdateStaticMatrix();
    Matrix expected = Expected(method, n->position, n->rotation, n->scale, n->pivot);
    Matrix gimme = n->GimmeMatrix();
    for (int i = 0; i < 16; ++i) {
      EXPECT_NEAR(n->matrix.e[i], expected.e[i], 1e-5f) << "method " << method << " e" << i;
      // Without a parent the world matrix is the node's own, so these are compared exactly; only
      // the product worked out by the test needs a tolerance.
      EXPECT_EQ(n->world.e[i], n->matrix.e[i]);
      EXPECT_EQ(gimme.e[i], n->matrix.e[i]);
    }
    // Only the matrix is passed, yet the angles 10, 20, 30 must come back for each method, so the
    // result has to follow matrix_method. The uneven scale must be taken out first or it would
    // bend the angles.
    Vector back = cv::EulerWithoutScale(n->matrix);
    EXPECT_NEAR(back.x, 10, 1e-3f) << method;
    EXPECT_NEAR(back.y, 20, 1e-3f) << method;
    EXPECT_NEAR(back.z, 30, 1e-3f) << method;

    // Following an identity parent: the same product without the pivot.
    n->SetLink(identity_parent);
    Matrix no_pivot = Expected(method, n->position, n->rotation, n->scale, Vector());
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(n->matrix.e[i], no_pivot.e[i], 1e-5f);
    // The parent is taken away again because the next round begins by expecting the pivot in the
    // matrix.
    n->SetLink(nullptr);
  }
}

TEST_F(SceneTest, Method3RotationAboutX) {
  matrix_method = 3;
  SpyNode* n = Add(NT_EMITTER, "Circle");
  SpyNode* parent = Add(NT_OBJECT, "Box");
  // With a single angle the order of the axes makes no difference, which leaves the sign used by
  // method 3 as the thing under test.
  n->rotation = Vector(10, 0, 0);
  n->UpdateStaticMatrix();
  Matrix stat = n->matrix;
  Matrix gimme = n->GimmeMatrix();
  n->SetLink(parent);
  for (int i = 0; i < 16; ++i) {
    // The comparison is exact because the three ways to the matrix, static, GimmeMatrix and
    // following a parent, must agree to the last bit.
    EXPECT_EQ(gimme.e[i], stat.e[i]);
    EXPECT_EQ(n->matrix.e[i], stat.e[i]);
  }
  // Method 3 builds with negated angles, so reading them back has to negate once more to give +10
  // and not -10.
  Vector e = stat.GetEuler(3);
  EXPECT_NEAR(e.x, 10, 1e-4f);
  EXPECT_NEAR(e.y, 0, 1e-4f);
  EXPECT_NEAR(e.z, 0, 1e-4f);
}

TEST_F(SceneTest, TransformOperationsRefuseNoChange) {
  SpyNode* n = Add(NT_EMITTER, "Circle");
  EXPECT_FALSE(n->Move(Vector()));
  EXPECT_FALSE(n->Rotate(Vector()));
  EXPECT_FALSE(n->Scale(Vector()));
  EXPECT_FALSE(n->Rotate(Vector(0, 1, 0), 0.0f));
  // Scale adds its argument to the current scale, so 1 + -1 would give 0 on x. The whole call is
  // refused and no axis changes.
  EXPECT_FALSE(n->Scale(Vector(-1, 0, 0)));  // would reach 0
  EXPECT_EQ(n->scale, Vector(1, 1, 1));
  EXPECT_TRUE(n->Scale(Vector(-0.5f, 0, 1)));
  // The sums are 1 - 0.5, 1 + 0 and 1 + 1.
  EXPECT_EQ(n->scale, Vector(0.5f, 1, 2));
  EXPECT_TRUE(n->Move(Vector(1, 2, 3)));
  EXPECT_TRUE(n->Rotate(Vector(0, 0, 45)));
  EXPECT_EQ(n->position, Vector(1, 2, 3));
  EXPECT_EQ(n->rotation, Vector(0, 0, 45));
}

TEST_F(SceneTest, RotateAboutAxisKeepsPositionAndUpdatesAngles) {
  SpyNode* n = Add(NT_EMITTER, "Circle");
  n->position = Vector(4, 5, 6);
  n->UpdateStaticMatrix();
  const float quarter = 1.5707963f;
  // The axis rotation turns the opposite way from RotationZ.
  ASSERT_TRUE(n->Rotate(Vector(0, 0, 1), -quarter));
  EXPECT_EQ(n->matrix.GetTranslation(), Vector(4, 5, 6));
  EXPECT_NEAR(n->rotation.z, 90.0f, 1e-3f);
  // The node's x axis must now point along y. This checks the matrix itself, where the line above
  // checks only the angle derived from it.
  Vector x_axis = TransformaEje(n->matrix, Vector(1, 0, 0));
  EXPECT_NEAR(x_axis.y, 1.0f, 1e-5f);

  local_axes = true;
  n->scale = Vector(2, 2, 2);
  n->UpdateStaticMatrix();
  // A second quarter turn on top of the first gives 180 degrees. With a scale of 2 in the matrix,
  // the angles must be derived without it and the scale must survive the turn.
  ASSERT_TRUE(n->Rotate(Vector(0, 0, 1), -quarter));
  EXPECT_NEAR(n->rotation.z, 180.0f, 1e-3f);
  EXPECT_NEAR(n->matrix.GetScale().x, 2.0f, 1e-5f);
}

TEST_F(SceneTest, DisplayColour) {
  SpyNode* n = Add(NT_EMITTER, "Circle");
  n->color = Vector(0.1f, 0.2f, 0.3f);
  n->display_color = Vector(0.7f, 0.7f, 0.7f);
  EXPECT_EQ(n->DisplayColor(), Vector(0.1f, 0.2f, 0.3f));
  n->AddToSelection(false);
  // Selection replaces the node's colour by white, or by yellow while subobject_mode is on.
  EXPECT_EQ(n->DisplayColor(), Vector(1, 1, 1));
  subobject_mode = true;
  EXPECT_EQ(n->DisplayColor(), Vector(1, 1, 0));
  subobject_mode = false;
  n->enabled = false;
  // The node is still selected here, so the colour of a disabled node takes precedence over that
  // of a selected one.
  EXPECT_EQ(n->DisplayColor(), Vector(0.3f, 0.2f, 0.2f));
  // Drawing leaves the recorded colour alone (viewports draw a node at once).
  n->Display(nullptr);
  EXPECT_EQ(n->display_color, Vector(0.7f, 0.7f, 0.7f));
}

// ---- factory and clone ----

struct TestDescriptor : Descriptor {
  TestDescriptor() {
    category = NT_EMITTER;
    class_id = 101;
    std::snprintf(name, sizeof name, "Circle");
  }
  // The pointer becomes a Nodo* before it turns into void*, since a void* may only be cast back to
  // the type it came from. With fail set, Create returns null as a class that cannot make its node
  // would.
  void* Create() override { return fail ? nullptr : static_cast<Nodo*>(new SpyNode(NT_EMITTER, "")); }
  bool fail = false;
};

TEST_F(SceneTest, CreaNodoAndBaseCopy) {
  TestDescriptor desc;
  desc.fail = true;
  EXPECT_EQ(CreaNodo(&desc), nullptr);
  EXPECT_EQ(CreaNodo(nullptr), nullptr);
  desc.fail = false;
  Nodo* source = CreaNodo(&desc);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->descriptor, &desc);
  // CreaNodo copies the bare name from the descriptor; the serial is added only when the node
  // joins the list.
  EXPECT_STREQ(source->name, "Circle");
  source->AttachToList();
  EXPECT_STREQ(source->name, "Circle01");

  SpyNode* object = Add(NT_OBJECT, "Box");
  source->AddRefNode(object);
  source->position = Vector(1, 2, 3);
  source->flags = 0x10;
  source->enabled = false;

  // The copy starts with type 0 and an empty name, so what is found in it later must come from
  // BaseCopy.
  SpyNode* copy = new SpyNode(0, "");
  source->BaseCopy(copy, source);
  copy->AttachToList();
  EXPECT_STREQ(copy->name, "Circle02");
  EXPECT_EQ(copy->type, static_cast<uint32_t>(NT_EMITTER));
  EXPECT_EQ(copy->position, Vector(1, 2, 3));
  EXPECT_EQ(copy->flags, 0x10u);
  EXPECT_FALSE(copy->enabled);
  ASSERT_EQ(copy->GetNumberOfRefNodes(), 1);
  EXPECT_EQ(copy->refs[0], object);
  // The id identifies one node and must not be copied with the other fields, or a lookup by id
  // could find the wrong one.
  EXPECT_NE(copy->id, source->id);
  DeleteNodos(NT_ALL);  // before the descriptor goes
}

TEST_F(SceneTest, CrossModuleMemory) {
  // Memory from malloc_cv is returned through its partner free_cv. The block is filled first so
  // that all 64 bytes are really used.
  void* block = malloc_cv(64);
  ASSERT_NE(block, nullptr);
  std::memset(block, 0xAB, 64);
  free_cv(block);
}

}  // namespace
}  // namespace scenetest

namespace scenetest {
namespace {

// A host whose "Select element" dialog answers with a chosen node.
class PickingHost : public RecordingHost {
 public:
  Nodo* OpenSelectNodoWindow(HWND, Nodo*, int mask) override {
    // The mask is noted so that a test can check which node types the dialog was asked to offer.
    masks.push_back(mask);
    return answer;
  }
  void SetButtonIcon(HWND, int button, int icon) override { icons.push_back({button, icon}); }
  bool GetFieldText(HWND dialog, int control, char* text, std::size_t size) override {
    // A control that has no entry gives an empty text and false, so the caller can tell a missing
    // field from an empty one.
    auto it = fields.find({dialog, control});
    std::snprintf(text, size, "%s", it == fields.end() ? "" : it->second.c_str());
    return it != fields.end();
  }
  Nodo* answer = nullptr;
  std::vector<int> masks;
  std::vector<std::pair<int, int>> icons;
};

class LinkDialog : public SceneTest {
 protected:
  PickingHost picker;  // registered after (and over) the fixture's host
};

TEST_F(LinkDialog, RemovingTheLinkReadsTheFieldsInAxisOrder) {
  SpyNode* parent = Add(NT_OBJECT, "Box");
  SpyNode* n = Add(NT_EMITTER, "Circle");
  n->SetLink(parent);
  // The axes are mapped differently from x, y, z on purpose: the second field belongs to z and the
  // third to y. A reader that ignored AX, AY and AZ would swap 2.5 and -4000.
  AX = 0;
  AY = 2;
  AZ = 1;
  HWND dialog = reinterpret_cast<HWND>(0x77);
  const char* texts[6] = {"1.5", "2.5", "3.5", "10", "20", "30"};
  for (int i = 0; i < 6; ++i) picker.fields[{dialog, 100 + i}] = texts[i];
  picker.fields[{dialog, 102}] = "-4000";  // read without clamping

  picker.answer = nullptr;  // "None"
  n->AbreLink(dialog, 100, 101, 102, 103, 104, 0, 900);
  EXPECT_EQ(n->link, nullptr);
  EXPECT_EQ(picker.masks, std::vector<int>{NT_ALL});
  // Field 100 goes to axis 0, 101 to axis 2 and 102 to axis 1, which gives x = 1.5, z = 2.5 and y
  // = -4000.
  EXPECT_EQ(n->position, Vector(1.5f, -4000, 2.5f));
  EXPECT_EQ(n->rotation, Vector(10, 0, 20));  // field id 0 is skipped
  EXPECT_EQ(n->matrix.GetTranslation(), Vector(1.5f, -4000, 2.5f));
  ASSERT_EQ(picker.icons.size(), 1u);
  // The button shows icon 5314 while there is no parent and 5313 once one is set.
  EXPECT_EQ(picker.icons[0], std::make_pair(900, 5314));

  picker.answer = parent;
  n->AbreLink(dialog, 100, 101, 102, 103, 104, 0, 900);
  EXPECT_EQ(n->link, parent);
  EXPECT_EQ(picker.icons.back(), std::make_pair(900, 5313));
}

TEST_F(LinkDialog, ChoosingSelfOrFollowerIsRefused) {
  SpyNode* a = Add(NT_OBJECT, "A");
  SpyNode* b = Add(NT_OBJECT, "B");
  b->SetLink(a);
  // The first choice is the node itself and the second its own follower; the dialog path must
  // refuse them just as SetLink does.
  picker.answer = a;
  a->OpenLinkWindow(nullptr);
  picker.answer = b;
  a->OpenLinkWindow(nullptr);
  EXPECT_EQ(a->link, nullptr);
  EXPECT_EQ(picker.logs, (std::vector<std::string>{"Direct self-link not permitted!",
                                                   "Indirect self-link not permitted!"}));
}

// The hooks below are lambdas without captures, so they report through globals.
int g_released = 0;
int g_flag_updates = 0;

struct TestDescriptor2 : Descriptor {
  TestDescriptor2() {
    class_id = 7;
    std::snprintf(name, sizeof name, "Wind");
  }
  void* Create() override { return static_cast<Nodo*>(new SpyNode(NT_DAEMON, "")); }
};

TEST_F(SceneTest, DeletionReleasesThePluginClassAndUpdatesOutputFlags) {
  // The hooks are shared by the whole process, so they are saved here and put back at the end;
  // otherwise later tests would still run these lambdas.
  cv::NodeListHooks saved = cv::NodeHooks();
  cv::NodeHooks().release_plugin_class = [](int class_id) { g_released = class_id; };
  cv::NodeHooks().update_output_flags = [] { ++g_flag_updates; };
  TestDescriptor2 desc;
  Nodo* daemon = CreaNodo(&desc);
  daemon->AttachToList();
  SpyNode* object = Add(NT_OBJECT, "Box");
  // The count starts here because attaching the nodes may have updated the flags already.
  g_flag_updates = 0;
  DeleteNodo(object, false);
  // The object was made without a descriptor, so its deletion has no class to release and the
  // value stays 0.
  EXPECT_EQ(g_released, 0);
  DeleteNodo(daemon, false);
  EXPECT_EQ(g_released, 7);
  // Each of the two deletions updates the flags once, with or without a plug-in class.
  EXPECT_EQ(g_flag_updates, 2);
  cv::NodeHooks() = saved;
}

}  // namespace
}  // namespace scenetest

namespace scenetest {
namespace {

TEST_F(SceneTest, RenameRefusesConflictsAndCutsLongNames) {
  SpyNode* a = Add(NT_EMITTER, "Circle");
  SpyNode* b = Add(NT_DAEMON, "Wind");
  // The conflict check ignores case and looks across types: a daemon may not take the name of an
  // emitter, even in capitals.
  EXPECT_FALSE(cv::RenameNode(b, "CIRCLE01"));
  EXPECT_EQ(host.logs.back(), "Name conflict with other items");
  EXPECT_STREQ(b->name, "Wind01");
  EXPECT_EQ(b->Count(NM_RENAMED), 0);

  // The node itself is left out of the check, or a change of case alone would be refused as a
  // conflict.
  EXPECT_TRUE(cv::RenameNode(a, "circle01"));  // its own name in another case
  std::string long_name(400, 'r');
  EXPECT_TRUE(cv::RenameNode(b, long_name.c_str()));
  EXPECT_EQ(std::string(b->name), std::string(255, 'r'));
  // One message in all: the refused attempt sent none and the accepted one sent a single
  // NM_RENAMED.
  EXPECT_EQ(b->Count(NM_RENAMED), 1);
}

}  // namespace
}  // namespace scenetest
