// xkd collection status OUT [--json]: how far a collection has come, from its plan and ledgers
// alone (collection_state.h): how many documents are done, failed and pending, overall and for
// each share, which files of the plan are no document, and each failure with its reason.
//
// Shares are counted by the split of the newest record that names one: documents are dealt to
// shares by their index (index mod N), and a collection run first as 8 shares and finished as 2
// is counted as 2 shares, the split a next run is likely to use. The other splits the records
// name are listed, so a count by an older split is never taken for the current one.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "collection/collection_commands.h"
#include "collection/collection_state.h"
#include "report_display.h"

namespace {

using collection::Json;
using collection::Standing;

struct StatusOptions {
    std::string out;
    bool json = false;
};

struct Counts {
    long done = 0;
    long failed = 0;
    long pending = 0;
    long changed = 0;  // pending because the input changed since it was done

    void add(const collection::DocumentState& d) {
        switch (d.standing()) {
            case Standing::done:
                ++done;
                break;
            case Standing::failed:
                ++failed;
                break;
            case Standing::pending:
                ++pending;
                if (d.recorded) ++changed;
                break;
        }
    }
    std::string text() const {
        return std::to_string(done) + " done, " + std::to_string(failed) + " failed, " +
               std::to_string(pending) + " pending" +
               (changed > 0 ? " (" + std::to_string(changed) + " changed since done)"
                            : std::string());
    }
    void put(Json& into) const {
        into["done"] = done;
        into["failed"] = failed;
        into["pending"] = pending;
        into["changed"] = changed;
    }
};

std::string plural(long n, const std::string& one, const std::string& many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

int runStatus(const StatusOptions& options) {
    bool noPlan = false;
    const std::optional<collection::CollectionState> state =
        collection::readCollectionState(options.out, noPlan);
    if (!state) return noPlan ? exitUsage : exitFailed;

    const int shareCount = state->shareCount;
    Counts all;
    std::vector<Counts> shares(static_cast<std::size_t>(shareCount));
    for (std::size_t i = 0; i < state->documents.size(); ++i) {
        all.add(state->documents[i]);
        shares[i % std::size_t(shareCount)].add(state->documents[i]);
    }
    const bool complete = all.done == long(state->documents.size());
    std::vector<int> otherCounts;
    for (int n : state->shareCounts) {
        if (n != shareCount) otherCounts.push_back(n);
    }

    if (options.json) {
        Json out = {
            {"out", options.out}, {"complete", complete}, {"documents", state->documents.size()}};
        all.put(out);
        out["skipped"] = state->skipped;
        Json each = Json::array();
        for (int s = 0; s < shareCount; ++s) {
            Json share = {{"share", std::to_string(s) + "/" + std::to_string(shareCount)}};
            shares[std::size_t(s)].put(share);
            each.push_back(share);
        }
        out["shares"] = {{"count", shareCount}, {"otherCounts", otherCounts}, {"each", each}};
        Json failures = Json::array();
        for (const collection::DocumentState& d : state->documents) {
            if (d.standing() != Standing::failed) continue;
            failures.push_back({{"path", d.path}, {"reason", d.reason}, {"finished", d.finished}});
        }
        out["failures"] = failures;
        out["unplannedRecords"] = state->unplannedRecords;
        out["unreadLines"] = state->unreadLines;
        std::fputs(collection::jsonLine(out).c_str(), stdout);
        return complete ? exitSuccess : exitFailed;
    }

    std::printf("%s: %s\n", shownPath(options.out).c_str(), complete ? "complete" : "not complete");
    std::printf("  %s: %s\n",
                plural(long(state->documents.size()), "document", "documents").c_str(),
                all.text().c_str());
    std::printf("  %s of the plan skipped (no document)\n",
                plural(state->skipped, "file", "files").c_str());
    if (shareCount > 1) {
        std::printf("  by share of %d:\n", shareCount);
        for (int s = 0; s < shareCount; ++s) {
            std::printf("    %d/%d: %s\n", s, shareCount, shares[std::size_t(s)].text().c_str());
        }
    }
    if (!otherCounts.empty()) {
        std::string counts;
        for (int n : otherCounts) counts += (counts.empty() ? "" : ", ") + std::to_string(n);
        std::printf("  older records were made by shares of %s\n", counts.c_str());
    }
    if (state->unreadLines > 0) {
        std::printf("  %s of the ledger passed over (cut short or unreadable)\n",
                    plural(state->unreadLines, "line", "lines").c_str());
    }
    if (state->unplannedRecords > 0) {
        std::printf("  %s of documents that are not in the plan\n",
                    plural(state->unplannedRecords, "record", "records").c_str());
    }
    for (const collection::DocumentState& d : state->documents) {
        if (d.standing() == Standing::failed) {
            std::printf("  failed: %s: %s\n", d.path.c_str(), d.reason.c_str());
        }
    }
    return complete ? exitSuccess : exitFailed;
}

CommandRunner setupStatus(CLI::App& command) {
    auto options = std::make_shared<StatusOptions>();
    command.add_option("OUT", options->out, "The collection's output folder")->required();
    command.add_flag("--json", options->json, "Print the counts as one JSON object");
    return [options] { return runStatus(*options); };
}

const CollectionRegistration registration{
    "status", "Count the documents of a collection that are done, failed and pending", setupStatus};

}  // namespace
