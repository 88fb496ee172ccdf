// The surface mesh: grid and user mesh, placement, normals, sum of the waves,
// smoothing and the nearest-vertex query.

#include <cmath>
#include <cstring>
#include <new>

#include "internal.h"

namespace {

// Keeps the surface as one vertex array with faces and neighbour lists, either a staggered grid
// generated from its sizes (meshType 2) or a triangle mesh handed in (3). Each vertex has a rest
// place, which staticMatrix carries to its placed position; SumWaves then adds the wave heights
// and Filter can smooth the result. Face normals come from the positions and vertex normals from
// the face normals, in that order. Faces and neighbour lists point into the vertex array, so
// replacing the array means rebuilding them and refitting the waves.
constexpr double kRowFactor = 0.8660253882408142;  // sin 60 degrees, as a float

}  // namespace

TextureGizmo::TextureGizmo() : minimum(-1.5f, 0.0f, -1.5f), maximum(1.5f, 0.0f, 1.5f) {}

// The sizes and the two corners state the same box, 3 wide as -1.5 to 1.5, so they change
// together. The centre is left as it is.
void TextureGizmo::Reset() {
  sizeX = 3.0f;
  sizeZ = 3.0f;
  minimum = Vector(-1.5f, 0.0f, -1.5f);
  maximum = Vector(1.5f, 0.0f, 1.5f);
}

// Each vertex owns its two lists but not the vertices they name, which lie in the same array.
// `count` must be the length the array was filled to, or lists leak or memory past the end is
// read.
void cv::sf::FreeVertexArray(SurfaceVertex* v, int count) {
  if (!v) return;
  for (int i = 0; i < count; ++i) {
    delete[] v[i].neighbours;
    delete[] v[i].restLengths;
  }
  delete[] v;
}

void cv::sf::AppendNeighbour(SurfaceVertex* v, SurfaceVertex* n, double restLength) {
  const int count = v->neighbourCount;
  auto* nb = new (std::nothrow) SurfaceVertex*[count + 1];
  auto* rl = new (std::nothrow) double[count + 1];
  // Out of memory: the vertex keeps the neighbours it has.
  if (!nb || !rl) {
    SF_Message(!nb ? "Memory error allocation 01" : "Memory error allocation 02");
    delete[] nb;
    delete[] rl;
    return;
  }
  for (int i = 0; i < count; ++i) {
    nb[i] = v->neighbours[i];
    rl[i] = v->restLengths[i];
  }
  // The vertex is untouched until both new arrays are full, so the two lists stay equally long and
  // in step.
  nb[count] = n;
  rl[count] = restLength;
  delete[] v->neighbours;
  delete[] v->restLengths;
  v->neighbours = nb;
  v->restLengths = rl;
  v->neighbourCount = static_cast<std::uint16_t>(count + 1);
}

SFMalla::SFMalla() : scale(1.0, 1.0, 1.0) { SetDefaults(); }

SFMalla::~SFMalla() {
  FreeArrays();
  FreeMask();
  delete[] scratch_;
  delete[] levels;
}

// Reads vertexCount to free the lists, so it has to run before a caller stores a new count. The
// counts themselves are left standing, and the caller sets them anew.
void SFMalla::FreeArrays() {
  cv::sf::FreeVertexArray(vertices, vertexCount);
  vertices = nullptr;
  delete[] faces;
  faces = nullptr;
}

void SFMalla::SetDefaults() {
  sizeX = 3.0;
  sizeZ = 3.0;
  cellSize = 0.1;
  hyperRadius = 1.0;
  hyperFalloff = 0.5;
  hyperGap = 2.0;
  hyperLevels = 1;
  dampingFactor = 0.0;
  meshType = 2;
  // Provisional numbers: no mesh is built here, and GenHexaMesh works both out again, with the
  // closer row spacing taken into account.
  columns = Redondea(static_cast<float>(sizeX / cellSize));
  rows = Redondea(static_cast<float>(sizeZ / cellSize));
  textureEnabled = false;
  fadeRate = 0.01f;
  spreadPasses = 0.85f;
  maskSize = 64;
  AllocMask();
  position = DVector(0, 0, 0);
  rotation = DVector(0, 0, 0);
  scale = DVector(1, 1, 1);
  UpdateStaticMatrix();
  filterEnabled = 0;
  // Settings 1 and texts 2 and 4 keep their values.
  SurfaceStoredSettings fresh;
  stored.setting2 = fresh.setting2;
  stored.setting3 = fresh.setting3;
  std::memcpy(stored.text1, fresh.text1, sizeof stored.text1);
  std::memcpy(stored.text3, fresh.text3, sizeof stored.text3);
  stored.setting4 = fresh.setting4;
  stored.gizmoSetting = fresh.gizmoSetting;
  stored.setting5 = fresh.setting5;
  stored.setting6 = fresh.setting6;
  stored.setting7 = fresh.setting7;
}

// Builds translation * rotations * scale, so a rest point is scaled first, then turned, then
// moved. The rightmost rotation acts first: the default order turns about z, then x, then y.
// Vertices follow only when PlaceVertices or SumWaves next runs.
void SFMalla::UpdateStaticMatrix() {
  constexpr double kDeg = 0.017453292519943295;
  DMatrix m, rx, ry, rz, sc;
  m.MatrixTranslation(position);
  if (rotationOrder == 2) {
    ry.MatrixRotationY(rotation.y * kDeg);
    rz.MatrixRotationZ(rotation.z * kDeg);
    rx.MatrixRotationX(rotation.x * kDeg);
    m = m * ry * rz * rx;
  } else if (rotationOrder == 3) {
    rx.MatrixRotationX(-rotation.x * kDeg);
    ry.MatrixRotationY(-rotation.y * kDeg);
    rz.MatrixRotationZ(-rotation.z * kDeg);
    m = m * rx * ry * rz;
  } else {
    ry.MatrixRotationY(rotation.y * kDeg);
    rx.MatrixRotationX(rotation.x * kDeg);
    rz.MatrixRotationZ(rotation.z * kDeg);
    m = m * ry * rx * rz;
  }
  sc.MatrixScale(scale);
  staticMatrix = m * sc;
}

void SFMalla::PlaceVertices() {
  if (!vertices) return;
  for (int i = 0; i < vertexCount; ++i) vertices[i].position = staticMatrix * vertices[i].rest;
}

namespace {

// Neighbour list of one grid vertex from its number, row and column alone.
void GridNeighbours(SurfaceVertex* v, int k, int j, int i, int rowLen, int c, int rows, double w) {
  // Row spacing, and so the distance to a border vertex straight above or below; slanted
  // neighbours lie a full w away.
  const double t = w * kRowFactor;
  int nb[6];
  int n = 0;
  int tMask = 0;  // bit p: neighbour p (0-based) has rest length t
  const bool firstRow = j == 0, lastRow = j == rows - 1;
  const bool first = i == 0, last = i == rowLen - 1;
  auto set = [&](std::initializer_list<int> list, int mask) {
    for (int x : list) nb[n++] = x;
    tMask = mask;
  };
  // The same offsets serve even and odd rows because odd rows hold one vertex more. With c = 30,
  // vertex 35 (row 1, place 5, x = 4.5w) gets 34 and 36 beside it, 4 and 5 above, 65 and 66 below.
  if (!firstRow && !lastRow && !first && !last) {
    set({k - 1, k + 1, k + c, k - c, k + c + 1, k - c - 1}, 0);
  } else if (j % 2 == 1) {
    // An odd row is never the first or last one, since GenHexaMesh makes the row count odd; only
    // its two ends reach this branch.
    if (first)
      set({k + 1, k + c + 1, k - c}, 0b110);
    else
      set({k - 1, k - c - 1, k + c}, 0b110);
  } else if (!firstRow && !lastRow) {
    if (first)
      set({k + 1, k + c, k + c + 1, k - c, k - c - 1}, 0b10010);
    else
      set({k - 1, k + c, k + c + 1, k - c, k - c - 1}, 0b01100);
  } else if (firstRow) {
    if (!first && !last)
      set({k - 1, k + 1, k + c, k + c + 1}, 0);
    else if (first)
      set({k + 1, k + c, k + c + 1}, 0b010);
    else
      set({k - 1, k + c, k + c + 1}, 0b100);
  } else {
    if (!first && !last)
      set({k - 1, k + 1, k - c, k - c - 1}, 0);
    else if (first)
      set({k + 1, k - c, k - c - 1}, 0b100);
    else
      set({k - 1, k - c, k - c - 1}, 0b010);
  }
  v->neighbours = new (std::nothrow) SurfaceVertex*[n];
  v->restLengths = new (std::nothrow) double[n];
  if (!v->neighbours || !v->restLengths) {
    SF_Message(!v->neighbours ? "Memory error allocation 01" : "Memory error allocation 02");
    delete[] v->neighbours;
    delete[] v->restLengths;
    v->neighbours = nullptr;
    v->restLengths = nullptr;
    v->neighbourCount = 0;
    return;
  }
  v->neighbourCount = static_cast<std::uint16_t>(n);
  for (int p = 0; p < n; ++p) {
    // v - k is the start of the array. Only addresses are taken, so neighbours that have not been
    // filled in yet do no harm.
    v->neighbours[p] = v - k + nb[p];
    v->restLengths[p] = (tMask >> p) & 1 ? t : w;
  }
}

}  // namespace

void SFMalla::GenHexaMesh() {
  FreeArrays();
  columns = Redondea(static_cast<float>(sizeX / cellSize));
  if (columns < 3) columns = 3;
  rows = Redondea(static_cast<float>(sizeZ / (cellSize * kRowFactor)));
  if (rows < 3) rows = 3;
  // An odd count makes the first and last rows even ones of `columns` vertices. The vertex count,
  // the face count and GridNeighbours all depend on this.
  if (rows % 2 == 0) ++rows;
  // The base spacing doubles with each level above the first: a cell of 0.1 with 3 levels gives
  // 0.4.
  const double w = std::ldexp(cellSize, hyperLevels - 1);
  pickRadius = cellSize * cellSize * 0.5590169943749;
  // Each odd row adds one vertex, and there are (rows - 1) / 2 of them: 3 columns by 3 rows make
  // 10 vertices.
  vertexCount = columns * rows + (rows - 1) / 2;
  faceCount = 0;
  vertices = new (std::nothrow) SurfaceVertex[vertexCount];
  meshType = 2;
  if (!vertices) {
    SF_Message("Error pgeo");
    return;
  }
  const int c = columns;
  int k = 0;
  for (int j = 0; j < rows; ++j) {
    const double z = j * w * kRowFactor;
    const int rowLen = (j % 2 == 0) ? c : c + 1;
    for (int i = 0; i < rowLen; ++i, ++k) {
      // Odd rows are shifted by half a cell, with an extra vertex at each end to keep the border
      // straight: 0, 0.5w, 1.5w and so on up to (c - 1)w.
      double x;
      if (j % 2 == 0)
        x = i * w;
      else if (i == 0)
        x = 0.0;
      else if (i == rowLen - 1)
        x = (c - 1) * w;
      else
        x = (i - 0.5) * w;
      vertices[k].position = DVector(x, 0.0, z);
      vertices[k].index = k;
      GridNeighbours(&vertices[k], k, j, i, rowLen, c, rows, w);
    }
  }
  // Every strip between two rows has 2c - 1 faces, narrow border ones included; the loops below
  // must fill exactly this many. For c = 3, rows = 3 that is 10.
  faceCount = (2 * c - 1) * (rows - 1);
  faces = new (std::nothrow) SurfaceFace[faceCount];
  if (!faces) {
    SF_Message("Error en faces");
    faceCount = 0;
    return;
  }
  int f = 0;
  auto face = [&](int a, int b, int d) {
    faces[f].corner[0] = &vertices[a];
    faces[f].corner[1] = &vertices[b];
    faces[f].corner[2] = &vertices[d];
    ++f;
  };
  for (int j = 0; j + 1 < rows; ++j) {
    const int start = j * c + j / 2;
    const int rowLen = (j % 2 == 0) ? c : c + 1;
    for (int i = 0; i + 1 < rowLen; ++i) {
      const int kk = start + i;
      // The narrow triangle at the left border of an even strip. In an odd strip the right end
      // gets one face instead of two, so both kinds of strip come to 2c - 1.
      if (j % 2 == 0 && i == 0) face(kk, kk + c + 1, kk + c);
      if (j % 2 == 1 && i == rowLen - 2)
        face(kk, kk + 1, kk + c + 1);
      else {
        face(kk, kk + 1, kk + c + 1);
        face(kk + 1, kk + c + 2, kk + c + 1);
      }
    }
  }
  CentreGrid();
  if (hyperLevels > 1)
    GenHyperMesh();
  else
    for (int i = 0; i < vertexCount; ++i) vertices[i].level = 0;
  AllNormals();
  // Normals are taken above from the flat, unplaced grid. The rest places must be copied before
  // PlaceVertices, which overwrites every position from them.
  for (int i = 0; i < vertexCount; ++i) vertices[i].rest = vertices[i].position;
  UpdateStaticMatrix();
  PlaceVertices();
  MapTextureCoords();
  cv::sf::RefitWavesToSurface();
  SfDampNearBodies();
  SF_GenBodyStaticPoints();
}

void SFMalla::ComputeBounds() {
  // With no vertices the box stays inside out, minimum 1e9 and maximum -1e9. Entries 0 to 3 are
  // the lower corners, 4 to 7 the upper ones, 8 and 9 the two extremes.
  DVector mn(1e9, 1e9, 1e9), mx(-1e9, -1e9, -1e9);
  if (vertices) {
    // Every coordinate is compared with both ends: the first vertex may hold a maximum.
    for (int i = 0; i < vertexCount; ++i) {
      const DVector& p = vertices[i].position;
      for (int a = 0; a < 3; ++a) {
        if (p[a] < mn[a]) mn[a] = p[a];
        if (p[a] > mx[a]) mx[a] = p[a];
      }
    }
  }
  corners[0] = DVector(mn.x, mn.y, mn.z);
  corners[1] = DVector(mx.x, mn.y, mn.z);
  corners[2] = DVector(mx.x, mn.y, mx.z);
  corners[3] = DVector(mn.x, mn.y, mx.z);
  corners[4] = DVector(mx.x, mx.y, mx.z);
  corners[5] = DVector(mx.x, mx.y, mn.z);
  corners[6] = DVector(mn.x, mx.y, mn.z);
  corners[7] = DVector(mn.x, mx.y, mx.z);
  corners[8] = mn;
  corners[9] = mx;
}

void SFMalla::CentreGrid() {
  ComputeBounds();
  // Half the extent is the right shift only because the grid starts at x = 0 and z = 0: 30 columns
  // at 0.1 run from 0 to 2.9 and end up from -1.45 to 1.45.
  const double dx = (corners[9].x - corners[8].x) / 2, dz = (corners[9].z - corners[8].z) / 2;
  for (int i = 0; i < vertexCount; ++i) {
    vertices[i].position.x -= dx;
    vertices[i].position.z -= dz;
    vertices[i].spare = 0.0;
  }
}

void SFMalla::CalculaNormales(int first, int end) {
  if (!faces) return;
  if (end > faceCount) end = faceCount;
  for (int f = first < 0 ? 0 : first; f < end; ++f) {
    SurfaceFace& F = faces[f];
    const DVector a = F.corner[1]->position - F.corner[0]->position;
    const Vector b(F.corner[2]->position - F.corner[0]->position);
    // Second edge times first, in that order: with the corner order GenHexaMesh uses, the flat
    // grid's normals point to +y. Swapping either would turn them over.
    F.normal = Normaliza(CrossProduct(DVector(b), a));
  }
}

// Sums the stored face normals, so CalculaNormales must have run for the present positions first.
void SFMalla::CalculaNormalesVertices() {
  if (!vertices) return;
  for (int i = 0; i < vertexCount; ++i) vertices[i].normalSum = DVector();
  if (faces)
    for (int f = 0; f < faceCount; ++f)
      for (SurfaceVertex* c : faces[f].corner) c->normalSum += faces[f].normal;
  for (int i = 0; i < vertexCount; ++i) vertices[i].normal = Normaliza(vertices[i].normalSum);
}

void SFMalla::AllNormals() {
  CalculaNormales(0, faceCount);
  CalculaNormalesVertices();
}

// Works on vertices first to end - 1 and starts again from the rest places, so repeated calls do
// not pile up heights. Placed at y = 1 with waves of 0.2 and -0.05, a grid vertex ends at 1.15.
void SFMalla::SumWaves(int first, int end) {
  if (!vertices) return;
  if (first < 0) first = 0;
  if (end > vertexCount) end = vertexCount;
  for (int i = first; i < end; ++i) {
    vertices[i].surfaceSpeed = 0.0;
    vertices[i].position = staticMatrix * vertices[i].rest;
  }
  for (Wave* w = waveList.next; w; w = w->next) {
    // A wave with fewer records than the surface has vertices adds nothing to the rest.
    const int e = end < w->recordCount ? end : w->recordCount;
    for (int i = first; i < e; ++i) {
      SurfaceVertex& v = vertices[i];
      if (meshType == 2)
        v.position.y += w->records[i].height;
      else
        v.position += v.normal * w->records[i].height;
      v.surfaceSpeed += w->records[i].speed;
    }
  }
}

void SFMalla::Filter() {
  if (!vertices) return;
  double* value = new (std::nothrow) double[vertexCount > 0 ? vertexCount : 1];
  if (!value) {
    SF_Message("Error filter");
    return;
  }
  // All averages are taken before any vertex moves; writing in place would mix smoothed and
  // unsmoothed neighbours. On a grid, a height of 3 among six neighbours at 0 becomes 3/7.
  for (int i = 0; i < vertexCount; ++i) {
    const SurfaceVertex& v = vertices[i];
    auto sample = [&](const SurfaceVertex& x) {
      return meshType == 2 ? x.position.y : (x.position - x.rest).Modulo();
    };
    double sum = sample(v);
    for (int n = 0; n < v.neighbourCount; ++n) sum += sample(*v.neighbours[n]);
    value[i] = sum / (v.neighbourCount + 1);
  }
  for (int i = 0; i < vertexCount; ++i) {
    SurfaceVertex& v = vertices[i];
    if (meshType == 2)
      v.position.y = value[i];
    else
      v.position = v.rest + v.normal * value[i];
  }
  delete[] value;
}

int SFMalla::NearestVertex(const DVector& point) {
  if (!vertices || vertexCount <= 0) return -1;
  if (meshType == 2) {
    const double b = std::ldexp(cellSize, hyperLevels - 1);
    const DVector d = point - vertices[0].position;
    const double* M = staticMatrix.e;
    // Projects onto the placed grid's own axes. Each matrix column has the scale as its length, so
    // the product carries the scale twice: at scale 2 and spacing 0.1, a point 3 cells along is
    // 0.6 away, and 0.6 * 2 / (4 * 0.1) gives 3.
    const double u = (d.x * M[0] + d.y * M[1] + d.z * M[2]) / (scale.x * scale.x * b);
    const double v = (d.x * M[8] + d.y * M[9] + d.z * M[10]) / (scale.z * scale.z * b * kRowFactor);
    // Written as a negated comparison so that NaN is turned away too, before the conversion to
    // int.
    if (!(std::fabs(u) < 1e9) || !(std::fabs(v) < 1e9)) return -1;
    // 2.5 gives 3 and 2.49 gives 2. Truncation goes towards zero, so -0.7 gives 0: a point less
    // than one cell before the first row or column still counts as on it.
    auto roundHalfUp = [](double x) {
      const double t = std::trunc(x);
      return static_cast<int>(t) + (x - t >= 0.5 ? 1 : 0);
    };
    const int i = roundHalfUp(u), j = roundHalfUp(v);
    if (i >= columns || j >= rows || i < 0 || j < 0) return -1;
    // j / 2 adds the extra vertices of the odd rows before this one.
    int index = j * columns + j / 2 + i;
    // Inner vertices of an odd row lie at half cells, so the side of the rounded column decides: u
    // = 3.8 keeps place 4 at 3.5, u = 4.3 moves to place 5 at 4.5.
    if (j % 2 == 1 && u > i) ++index;
    if (hyperLevels >= 2 && levels && levelCount > 0 && levelsBuiltFor == vertices)
      return levels[0].LocateVertex(point, index);
    return index < vertexCount ? index : -1;
  }
  if (meshType == 3) {
    // `best` is a squared distance, so vertices about 31,600 or more away are not found and the
    // answer may be -1. Of equally near vertices the lowest index wins.
    double best = 1e9;
    int found = -1;
    for (int i = 0; i < vertexCount; ++i) {
      const DVector d = vertices[i].position - point;
      const double dx = d.x * d.x, dy = d.y * d.y, dz = d.z * d.z;
      if (dx > best || dy > best || dz > best) continue;
      const double q = dx + dy + dz;
      if (q < best) {
        best = q;
        found = i;
      }
    }
    return found;
  }
  SF_Message("Error mesh type");
  return -1;
}

void SFMalla::BuildNeighbours() {
  if (!vertices) return;
  for (int i = 0; i < vertexCount; ++i) {
    delete[] vertices[i].neighbours;
    delete[] vertices[i].restLengths;
    vertices[i].neighbours = nullptr;
    vertices[i].restLengths = nullptr;
    vertices[i].neighbourCount = 0;
  }
  if (!faces) return;
  // Neighbours come from the faces alone, so every corner must already be set. An edge shared by
  // two faces is met twice, hence the search before adding; each link gets rest length 1.
  for (int f = 0; f < faceCount; ++f) {
    for (int c = 0; c < 3; ++c) {
      SurfaceVertex* v = faces[f].corner[c];
      for (int o = 1; o <= 2; ++o) {
        SurfaceVertex* n = faces[f].corner[(c + o) % 3];
        bool present = false;
        for (int p = 0; p < v->neighbourCount; ++p) present |= v->neighbours[p] == n;
        if (!present) cv::sf::AppendNeighbour(v, n, 1.0);
      }
    }
  }
}

bool SF_BuildMesh(Vector* points, int n, IVector* faceList, int m) {
  const SurfaceGuard guard(SurfaceMutex());
  SFMalla* s = SF_GetSurface();
  if (n < 0 || m < 0 || (n > 0 && !points) || (m > 0 && !faceList)) return false;
  // Corner indices outside the vertex array would leave faces pointing nowhere.
  for (int f = 0; f < m; ++f)
    for (int c = 0; c < 3; ++c)
      if (faceList[f].i[c] < 0 || faceList[f].i[c] >= n) return false;
  // The input has been checked in full by now, so a refused mesh leaves the old surface standing.
  // Past this point a failed allocation does not bring it back.
  s->FreeArrays();
  s->vertexCount = n;
  s->vertices = new (std::nothrow) SurfaceVertex[n > 0 ? n : 1];
  if (!s->vertices) {
    s->vertexCount = 0;
    SF_Message("Error pgeo");
    return false;
  }
  s->faceCount = m;
  s->faces = new (std::nothrow) SurfaceFace[m > 0 ? m : 1];
  if (!s->faces) {
    s->faceCount = 0;
    SF_Message("Error en faces");
    return false;
  }
  for (int i = 0; i < n; ++i) {
    s->vertices[i].position = DVector(points[i]);
    s->vertices[i].index = i;
    s->vertices[i].rest = s->vertices[i].position;
  }
  s->pickRadius = 0.01;
  for (int f = 0; f < m; ++f)
    for (int c = 0; c < 3; ++c) s->faces[f].corner[c] = &s->vertices[faceList[f].i[c]];
  s->AllNormals();
  s->BuildNeighbours();
  s->meshType = 3;
  cv::sf::RefitWavesToSurface();
  return true;
}

// Solves p = c0 + s * e1 + t * e2 in two coordinates; p is in the triangle when s and t are not
// negative and s + t is at most 1. The face needs some area, because the results are divided by
// det.
void FaceBarycentric(const BodyFace* face, DVector p, double& s, double& t) {
  const DVector& n = face->normal;
  const double ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
  int i, j;
  // Drops the axis along which the normal is longest, the view in which the triangle keeps most
  // area and det stays farthest from zero.
  if (ax >= ay && ax >= az) {
    i = 1;
    j = 2;
  } else if (ay >= az) {
    i = 0;
    j = 2;
  } else {
    i = 0;
    j = 1;
  }
  const DVector c0 = face->corner[0]->position;
  const DVector e1 = face->corner[1]->position - c0, e2 = face->corner[2]->position - c0, q = p - c0;
  // For a face in the xz plane with e1 = (2, 0, 0), e2 = (0, 0, 4) and q = (1, 0, 1), det is 8, s
  // is 0.5 and t is 0.25.
  const double det = e2[j] * e1[i] - e2[i] * e1[j];
  s = (e2[j] * q[i] - e2[i] * q[j]) / det;
  t = (e1[i] * q[j] - e1[j] * q[i]) / det;
}
