#pragma once
// The sound of a document made by `xkd make`: a WAV sound at one of the format's sample rates,
// stored as the document holds samples (8-bit signed, or 16-bit signed big-endian), with its sync
// point.
#include "authoring/document_writer.h"
#include "manifest.h"
#include "sound_rates.h"
#include "wav_input.h"

// The document's sound from the manifest's entry and its WAV file, of the format given, read and
// converted a piece at a time. Throws ManifestError for a sync point outside the sound, and for a
// sound whose making would take more memory than the memory budget (base/memory.h): the
// document's samples are held about three times over (four when packed) while the volumes are
// made.
SoundSpec makeSound(const ManifestSound& entry, const WavFormat& wav);
