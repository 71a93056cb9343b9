#pragma once
// The sound of a document made by `xkd make`: a WAV sound at one of the format's sample rates,
// stored as the document holds samples (8-bit signed, or 16-bit signed big-endian), with its sync
// point.
#include "authoring/document_writer.h"
#include "manifest.h"
#include "sound_rates.h"
#include "wav_input.h"

// The document's sound from the manifest's entry and its WAV sound; throws ManifestError for a
// sync point outside the sound.
SoundSpec makeSound(const ManifestSound& entry, const WavSound& wav);
