#pragma once
// Images the viewports show as textures (objects' images and wet/dry maps,
// meshes' images). An owner hands its pixels over once and keeps the name it
// gets (never 0, the same in every viewport); each viewport's context uploads
// the texture, with mipmaps, the first time it draws with it and again after
// the owner handed a new image under that name. Any thread may publish or
// drop; binding runs on the viewport's own thread.

#include <cstdint>

class GLView;
class Body;
class Malla;

namespace cv::viewport {

// Copies the image (rows bottom to top, `channels` 1 (luminance) or 3 (RGB)
// bytes a pixel) under `name`, or under a new name when `name` is 0; returns
// the name, 0 when the image is empty.
uint32_t PublishTexture(uint32_t name, int width, int height, int channels, const uint8_t* pixels);
// Forgets the image; every viewport deletes its copy when it next draws.
void DropTexture(uint32_t name);
// Binds the texture of `name` in the current context, uploading it when this
// context holds no copy of the current image; false (nothing bound) for an
// unknown name, or when the context gives no texture name (an error box
// says so, once for each image).
bool BindTexture(GLView& view, uint32_t name);
// Deletes this context's copies of textures that were dropped.
void ForgetDroppedTextures(GLView& view);

// The owners' side: the objects' viewport commands (242 the object's image,
// 296 its wet/dry map, 299 no texture) and the meshes' image (none: the
// mesh's texture is dropped).
void ObjectTextureCommand(int command, Body* body);
void MeshTextureToViewports(Malla* mesh);
// Reads a Targa, JPEG or BMP image as RGB (malloc'd, rows bottom to top).
uint8_t* ReadTextureImage(const char* path, int* width, int* height);

// The image drawn behind every perspective view: the file at `path` (Targa
// by its "tga" ending, otherwise JPEG or BMP), or none for a null or empty
// path. A file that cannot be read leaves no background and says so in the
// log; false then.
bool SetScreenTexture(const char* path);
// The background's texture name, 0 when there is none.
uint32_t ScreenTexture();

}  // namespace cv::viewport
