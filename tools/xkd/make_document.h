#pragma once
// A manifest turned into the document writer's DocumentSpec: the PNG and WAV files it names read,
// their pixels and samples converted, and each picture's coding chosen.
#include <string>

#include "authoring/document_writer.h"
#include "manifest.h"

// The document `fileName` (its first volume) of the manifest. Throws ManifestError, naming the
// field whose file or value is at fault.
DocumentSpec makeDocumentSpec(const Manifest& manifest, const std::string& fileName);
