#pragma once
// The claim a task lays on a document before it works on it, so that two tasks never convert one
// document at once, not even two tasks given the same share by mistake, on one machine or on the
// nodes of a cluster that share OUT.
//
// A claim is a file of OUT/claims, named by the document's path, created exclusively
// (system/shared_files.h): whoever creates it holds the document. It names its holder: host,
// process numbering (POSIX or Windows), number and start, and under Slurm the job and array task.
// A claim whose holder is provably gone is taken over:
// - its holder ran on this host, as a process of this system's numbering, and that process is
//   no more (its number free, or taken by a process that started at another moment);
// - or it was made by an earlier run of this same Slurm job and array task (a requeued task),
//   which Slurm never runs twice at once, on whatever node it ran.
// A claim made on another host, outside this job, is never taken over: xkd cannot tell whether its
// holder still works there; nor one of the other numbering on this host (a Windows run under Wine
// beside a Linux one), whose process xkd cannot look up. Such a claim stays until its own host
// runs the collection again (or a person removes it, once sure that no task of that host runs);
// the document is then reported as being converted by that host. An empty claim (its holder died
// between making and filling it) is taken over once it is a minute old.
//
// Takeovers on one host are made one at a time under a lock held on the claims folder, and the
// claim is read again under it, so that two tasks that find the same stale claim never both take
// the document.
#include <string>

namespace collection {

enum class ClaimOutcome {
    taken,
    heldElsewhere,  // by a task that is alive or cannot be shown to be gone: `holder` says which
    failed,         // the claim file could not be made: errno's value in `error`
};

class DocumentClaim {
  public:
    DocumentClaim() = default;
    ~DocumentClaim();  // releases a claim still held
    DocumentClaim(const DocumentClaim&) = delete;
    DocumentClaim& operator=(const DocumentClaim&) = delete;
    DocumentClaim(DocumentClaim&& other) noexcept;
    DocumentClaim& operator=(DocumentClaim&& other) noexcept;

    ClaimOutcome take(const std::string& out, const std::string& documentPath);
    // Removes the claim; the document is free again.
    void release();

    std::string holder;  // after heldElsewhere: "host H, process P"
    int error = 0;

  private:
    std::string file;
};

}  // namespace collection
