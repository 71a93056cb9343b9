#pragma once
// The bag of a finished collection (BagIt 1.0, RFC 8493): OUT itself, its data/ folder the
// payload, with these tag files beside it:
//     bagit.txt                "BagIt-Version: 1.0", "Tag-File-Character-Encoding: UTF-8"
//     manifest-sha256.txt      "<sha256>  data/..." for every payload file, in byte order of the
//                              paths, as sha256sum writes and checks it; a path's '%', CR and LF
//                              are written %25, %0D and %0A
//     bag-info.txt             Bagging-Date, Payload-Oxum (bytes.files), Bag-Software-Agent,
//                              Source (the folders the plan was made of), External-Description
//     tagmanifest-sha256.txt   the same for every other file outside data/ (bagit.txt,
//                              bag-info.txt, the manifest, plan.jsonl, the ledgers, the page's
//                              files), claims/ left out as it is empty once the collection is done
// The payload's digests and sizes are those of the documents' newest records (no payload file
// is read again); the tag files are read now.
#include <string>

namespace collection {

constexpr const char* bagDeclarationName = "bagit.txt";
constexpr const char* bagInfoName = "bag-info.txt";
constexpr const char* payloadManifestName = "manifest-sha256.txt";
constexpr const char* tagManifestName = "tagmanifest-sha256.txt";
constexpr const char* bagDeclaration = "BagIt-Version: 1.0\nTag-File-Character-Encoding: UTF-8\n";

// Makes OUT, whose every document is done, a bag. Each tag file is written whole and then put in
// place, and bagit.txt, which makes OUT a bag, goes last (it is taken away first when the bag is
// made again), so a bag seen at any moment is whole. Two processes bagging at once (two tasks of
// a job finishing together) take turns under a lock on OUT. 0, or after an error shown naming
// the file or the document, exitFailed (exitUsage when OUT holds no plan).
[[nodiscard]] int bagCollection(const std::string& out);

// Writes tagmanifest-sha256.txt again, after another tag file (the page's) was written or
// changed, under the same lock; nothing when OUT is no bag yet (its bag will list them). 0, or
// after an error shown, exitFailed.
[[nodiscard]] int rewriteTagManifest(const std::string& out);

// A path as a manifest line holds it: '%', CR and LF as %25, %0D and %0A; and back.
std::string manifestPath(const std::string& path);
std::string pathOfManifest(const std::string& text);

}  // namespace collection
