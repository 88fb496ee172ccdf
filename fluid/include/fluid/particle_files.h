#pragma once
// Per-frame particle files of a fluid: the binary particle cache (read back
// when going to a frame and by the particle-sequence emitters), an ASCII
// table, a Maya particle disk cache and a Lightwave point object.
//
// Positions and velocities are divided by the scene scale and written in the
// file axis order AX, AY, AZ where the format asks for it; readers map the
// file's components back into AX, AY, AZ and multiply by the scale.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/paths.h"

struct Fluido;

namespace cv {

constexpr int32_t kParticleFileMagic = 0x00FABADA;
constexpr int16_t kParticleFileVersion = 7;
constexpr int kParticleFileHeaderSize = 356;
constexpr int kParticleRecordSize = 98;

// Header size and record size of a binary particle file of `version`
// (2 to 7); 0 for a version this reader does not know.
int ParticleHeaderSize(int version);
int ParticleRecordSize(int version);

// The whole binary particle file of the fluid, as SaveBinOrval writes it,
// made in `buffer` (whose memory is reused).
std::vector<uint8_t> BuildBinOrval(const Fluido& f, std::vector<uint8_t> buffer = {});

// Writes the binary particle file through the buffered output stream; a
// failure shows "File write error: %s", success logs "\r\nSave: %s".
bool SaveBinOrval(const Fluido& f, const char* path);

// Reads a binary particle file of version 2 to 7 into the fluid (which the
// caller has emptied). Every count and size is checked against the file's
// length before anything changes: a file that cannot be opened, has another
// magic, or is short or damaged is refused with a log line, and the fluid is
// left as it was.
bool LoadBinOrval(Fluido& f, const char* path);

// Text table of ids, positions, velocities, h, densities and pressures.
bool SaveAscii(const Fluido& f, const char* path);
std::vector<uint8_t> BuildAscii(const Fluido& f);
// Maya particle disk cache, big-endian.
bool SavePDC(const Fluido& f, const char* path);
// Lightwave LWOB point object. Its polygon indices are 16-bit: a fluid that
// would need more than 65536 points is refused with a message.
bool SaveLWO(const Fluido& f, const char* path);

// The bytes SavePDC and SaveLWO write; BuildLWO is false when the points
// would not fit the 16-bit indices.
std::vector<uint8_t> BuildPDC(const Fluido& f);
bool BuildLWO(const Fluido& f, std::vector<uint8_t>& bytes);
// BuildLWO with SaveLWO's box when the points do not fit, and the line SaveLWO
// logs after its "Save:" line (empty when there is none).
bool BuildLWOForSave(const Fluido& f, std::vector<uint8_t>& bytes, std::string& note);

// The fluid's file name component is its file prefix, else its emitter's
// name, made safe as one file-name component (SafeFileComponent), so that no
// particle file lands outside the project folder.

// "<folder>/particles/<name>NNNNN<ext>" for a frame, the folder as
// FluidOutputFolder gives it; the frame number
// carries the fluid's file frame offset when `with_offset` is set (writing),
// the bare number otherwise (going to a frame).
// The folder a fluid's files go to: the output folder the scene names when
// it lies inside the project folder (a relative one is taken from there),
// else the project folder. A scene never makes files outside its project.
std::string FluidOutputFolder(const Fluido& f, const char* project);

std::string ParticleFilePath(const Fluido& f, const char* project, int frame, const char* ext,
                             bool with_offset);

}  // namespace cv
