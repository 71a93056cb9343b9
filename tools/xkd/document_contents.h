#pragma once
// `xkd info DOC --sheets`: what a loaded document holds, as the library reads it: each sheet
// (frames, layers, rate, duration, runs of equal frames, distinct pictures, sync frame), the
// pictures (count, sizes, encodings), the sound (rate, bits, channels, duration, sync point)
// and the volumes, each present or missing.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "catalogue_option.h"

// The contents as JSON, or nullopt after a message on standard error.
std::optional<nlohmann::ordered_json> documentContents(const CatalogueOptions& catalogue,
                                                       const std::string& document);
// The same as lines of the summary, LABEL padded to 12 columns.
std::string contentsSummary(const nlohmann::ordered_json& contents);
