#pragma once
// A fluid in the scene file: its record inside its emitter's node stream,
// and its data channels and springs in the particle data section. Every
// transfer goes through the current chunk file; readers gate fields on
// `workspace_version`.

class Nodo;
struct Fluido;

namespace cv {

// The record version written in front of the fluid record.
constexpr int kFluidRecordVersion = 8;

// The fluid record, written in the newest layout right after the emitter's
// own fields.
void SaveFluid(Fluido& f);
// Reads the record and re-creates the stored particles. False when the
// record ends early or its particle count is negative; the stored particles
// are then not created. Through the emitter's Load a false refuses the scene
// file being read.
bool LoadFluid(Fluido& f);

// Data channels of the particle data section.
void SaveData(const Fluido& f);
// False on a damaged block; the channels are then left as they were.
bool LoadData(Fluido& f);
// Springs of the particle data section (after the data channels).
void SaveSprings(const Fluido& f);
bool LoadSprings(Fluido& f);
// Every particle of a fluid as it stands, whole (the numbers a step goes on
// from, the age and the id among them; its data channels and springs are
// the particle data section's), and the fluid's last particle id given. For
// an emitter whose record leaves its particles out because it loads them
// from its own files: what it held when the scene was saved may be no file's
// (particles released to the fluid, or removed by a daemon), and a scene read
// must hold it again. Written inside the emitter's node record.
void SaveParticlesWhole(const Fluido& f);
// Replaces the fluid's particles with the stored ones. False when the block
// ends early or describes another count than the fluid record stored (the
// particle data section then could not be read); nothing is created then.
bool LoadParticlesWhole(Fluido& f);
// Once a scene read has set up its nodes: the channel blocks of the
// particles an emitter loaded again itself (the scene stores their blocks,
// not them) go back to those particles when they are as many.
void GiveBackWaitingBlocks();

// Connects the fluid record, the particle data section, the particle groups
// and the emitters panel's fluid pages to the emitter base, the console and
// the scene file reader and writer. Called
// once at start-up (as the other subsystems wire theirs).
void InstallFluidStreamHooks();

}  // namespace cv
