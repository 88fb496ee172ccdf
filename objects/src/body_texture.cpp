// The object's own image texture: found beside the scene when its stored
// path is gone, read by its extension, kept as RGB texels for the drawing
// and for the texture-driven parameters.

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "host/host.h"
#include "imaging/texture_image.h"
#include "objects/body.h"
#include "objects/objects_panel.h"
#include "scene/workspace.h"

namespace {

// The file name of a path written on this system or on Windows (texture
// names in scene-data files come from other machines).
std::string_view FileNameOf(std::string_view path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::string_view FolderOf(std::string_view path) {
  const size_t cut = path.find_last_of('/');
  return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut);
}

bool Exists(const std::string& path) { return !path.empty() && FileCheck(path.c_str()) != 0; }

// The texture's file: the stored path, else its name in the project's
// objects folder, else (scene-data objects) beside the scene-data file.
std::string FindTexture(const Body& b, const char* stored) {
  if (Exists(stored)) return stored;
  const std::string name(FileNameOf(stored));
  if (name.empty()) return {};
  if (objects_dir[0]) {
    std::string beside = std::string(objects_dir) + "/" + name;
    if (Exists(beside)) return beside;
  }
  if (b.source == OS_SD) {
    const std::string_view folder = FolderOf(b.source_path);
    std::string beside = folder.empty() ? name : std::string(folder) + "/" + name;
    if (Exists(beside)) return beside;
  }
  return {};
}

std::string LowerTail(const std::string& path, size_t n) {
  std::string tail = path.size() >= n ? path.substr(path.size() - n) : path;
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail;
}

}  // namespace

bool Body::LoadTexture(char* path) {
  if (texture_name != 0 || !path) return false;
  const std::string found = FindTexture(*this, path);
  if (found.empty()) return false;
  if (found.size() >= sizeof texture_path) return false;
  if (found != path) std::snprintf(path, sizeof texture_path, "%s", found.c_str());
  CVMessage("%s: loading texture -> %s", name, found.c_str());

  // Paths keep their case (this file system tells "A.tga" from "a.tga");
  // only the extension is compared without it.
  const std::string ext = LowerTail(found, 3);
  int w = 0, h = 0, components = 0;
  std::unique_ptr<unsigned char[]> pixels;
  if (ext == "tga") {
    pixels = LoadTextureTGA(found.c_str(), &w, &h, &components);
  } else if (ext == "jpg" || ext == "bmp") {
    pixels = LoadTextureImage(found.c_str(), &w, &h, &components);
  } else {
    CVMessage("File format not supported");
    return false;
  }
  if (!pixels) {
    CVMessage("%s: cannot read texture %s", name, found.c_str());
    return false;
  }
  // Texels are kept as RGB; the alpha of a 32-bit Targa is dropped.
  const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
  auto* rgb = new (std::nothrow) uint8_t[count * 3];
  if (!rgb) {
    CVMessage("%s: texture %s too large", name, found.c_str());
    return false;
  }
  for (size_t i = 0; i < count; ++i) std::memcpy(rgb + 3 * i, pixels.get() + components * i, 3);
  delete[] texture_pixels;
  texture_pixels = rgb;
  texture_width = w;
  texture_height = h;
  if (show_texture && cv::PanelHooks().viewport_command) cv::PanelHooks().viewport_command(242, this);
  return true;
}
