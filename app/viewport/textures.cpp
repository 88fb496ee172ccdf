// The program's texture images and each context's copies of them.

#include "textures.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "gl_view.h"
#include "host/host.h"
#include "imaging/texture_image.h"
#include "meshing/malla.h"
#include "objects/body.h"

namespace cv::viewport {
namespace {

// Keeps one store of images by name, from which each viewport's context makes its own GL texture.
// PublishTexture copies the pixels in and gives them a new version; BindTexture compares that
// version with the context's copy and uploads when they differ. DropTexture only records the name,
// and ForgetDroppedTextures later deletes the copy in the context that calls it. The mutex covers
// the store alone, while GL calls run outside it.
struct Image {
  int width = 0, height = 0, channels = 3;
  std::vector<uint8_t> pixels;
  uint64_t version = 0;
};

// Names start at 1, so 0 can mean no texture. Versions are counted across all names, so two images
// never share one.
struct Store {
  std::mutex mutex;
  std::unordered_map<uint32_t, std::shared_ptr<const Image>> images;
  std::vector<uint32_t> dropped;  // names every context still has to delete
  uint32_t next_name = 1;
  uint64_t next_version = 1;
};

Store& Textures() {
  static Store store;
  return store;
}

std::atomic<uint32_t> screen_texture{0};

void Upload(const Image& image) {
  // Rows are packed without padding: at width 5 an RGB row is 15 bytes, and GL's default alignment
  // of 4 would step 16.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const GLenum format = image.channels == 1 ? GL_LUMINANCE : GL_RGB;
  gluBuild2DMipmaps(GL_TEXTURE_2D, image.channels, image.width, image.height, format, GL_UNSIGNED_BYTE,
                    image.pixels.data());
  // This filter needs the whole mipmap chain built above; with levels missing GL treats the
  // texture as incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

}  // namespace

uint32_t PublishTexture(uint32_t name, int width, int height, int channels, const uint8_t* pixels) {
  if (width <= 0 || height <= 0 || !pixels || (channels != 1 && channels != 3)) return 0;
  auto image = std::make_shared<Image>();
  image->width = width;
  image->height = height;
  image->channels = channels;
  // The pixels are copied before the lock is taken, so drawing threads wait only for the map
  // change. Widening to size_t first keeps a large width * height from overflowing int.
  image->pixels.assign(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height) * channels);
  Store& s = Textures();
  std::lock_guard<std::mutex> hold(s.mutex);
  if (name == 0) name = s.next_name++;
  image->version = s.next_version++;
  s.images[name] = std::move(image);
  return name;
}

void DropTexture(uint32_t name) {
  Store& s = Textures();
  std::lock_guard<std::mutex> hold(s.mutex);
  // Only a name that held an image is recorded, so dropping 0 or the same name twice does nothing.
  if (s.images.erase(name)) s.dropped.push_back(name);
}

void ForgetDroppedTextures(GLView& view) {
  std::vector<uint32_t> dropped;
  {
    Store& s = Textures();
    std::lock_guard<std::mutex> hold(s.mutex);
    // The list is copied, not emptied, because other contexts have to work through it too; names
    // this context holds no copy of are skipped below.
    dropped = s.dropped;
  }
  for (uint32_t name : dropped) {
    auto it = view.textures.find(name);
    if (it == view.textures.end()) continue;
    glDeleteTextures(1, &it->second.gl_name);
    view.textures.erase(it);
  }
}

bool BindTexture(GLView& view, uint32_t name) {
  std::shared_ptr<const Image> image;
  {
    Store& s = Textures();
    std::lock_guard<std::mutex> hold(s.mutex);
    auto it = s.images.find(name);
    // The shared pointer keeps the pixels alive through the upload, even if another thread
    // replaces or drops the image meanwhile.
    if (it != s.images.end()) image = it->second;
  }
  if (!image) return false;
  GLView::TextureCopy& copy = view.textures[name];
  if (copy.gl_name == 0) {
    // This context could not make a texture of this image: said once.
    if (copy.version == image->version) return false;
    glGenTextures(1, &copy.gl_name);
    if (copy.gl_name == 0) {
      // A version stored without a GL name marks the failure; a newly published image has another
      // version and is tried again.
      copy.version = image->version;
      CVMessageBox("OpenGL Error: loading texture", "Corvane", kIconError);
      return false;
    }
  }
  // Binding comes first because Upload fills whichever texture is bound.
  glBindTexture(GL_TEXTURE_2D, copy.gl_name);
  if (copy.version != image->version) {
    Upload(*image);
    copy.version = image->version;
  }
  return true;
}

void ObjectTextureCommand(int command, Body* body) {
  if (!body) return;
  switch (command) {
    case 242:
      if (body->texture_pixels)
        body->texture_name =
            PublishTexture(body->texture_name, body->texture_width, body->texture_height, 3, body->texture_pixels);
      break;
    case 296:
      if (body->wet_map)
        body->texture_name =
            PublishTexture(body->texture_name, body->wet_resolution, body->wet_resolution, 1, body->wet_map);
      break;
    case 299:
      DropTexture(body->texture_name);
      // The next image then gets a fresh name. Under the old one, still on the dropped list, its
      // copies would be deleted at every ForgetDroppedTextures.
      body->texture_name = 0;
      break;
    default: break;
  }
}

void MeshTextureToViewports(Malla* mesh) {
  if (!mesh) return;
  if (!mesh->image_pixels) {
    DropTexture(mesh->texture_name);
    mesh->texture_name = 0;
    return;
  }
  mesh->texture_name = PublishTexture(mesh->texture_name, mesh->image_width, mesh->image_height, 3, mesh->image_pixels);
}

uint8_t* ReadTextureImage(const char* path, int* width, int* height) {
  const std::string file = path ? path : "";
  std::string ext = file.size() >= 3 ? file.substr(file.size() - 3) : "";
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  int w = 0, h = 0, components = 0;
  std::unique_ptr<unsigned char[]> pixels =
      ext == "tga" ? LoadTextureTGA(file.c_str(), &w, &h, &components) : LoadTextureImage(file.c_str(), &w, &h, &components);
  if (!pixels || w <= 0 || h <= 0 || components < 1) return nullptr;
  const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
  auto* rgb = static_cast<uint8_t*>(std::malloc(count * 3));
  if (!rgb) return nullptr;
  // With fewer than three components the first is repeated as grey; a fourth is ignored. Pixel 2
  // of a 4-component image reads bytes 8, 9 and 10.
  for (size_t i = 0; i < count; ++i)
    for (int c = 0; c < 3; ++c) rgb[3 * i + c] = pixels[components * i + (components >= 3 ? c : 0)];
  *width = w;
  *height = h;
  return rgb;
}

bool SetScreenTexture(const char* path) {
  if (!path || !path[0]) {
    // The exchange clears the name before the image goes, so a viewport asking from then on gets
    // 0.
    DropTexture(screen_texture.exchange(0));
    return true;
  }
  int width = 0, height = 0;
  std::unique_ptr<uint8_t, decltype(&std::free)> rgb(ReadTextureImage(path, &width, &height), &std::free);
  if (!rgb) {
    DropTexture(screen_texture.exchange(0));
    CVMessage("Background image not read: %s", path);
    return false;
  }
  // Publishing under the current name replaces the picture in place; a current name of 0 gets a
  // new one.
  screen_texture.store(PublishTexture(screen_texture.load(), width, height, 3, rgb.get()));
  return true;
}

uint32_t ScreenTexture() { return screen_texture.load(); }

}  // namespace cv::viewport
