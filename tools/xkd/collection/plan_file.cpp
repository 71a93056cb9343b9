/*
 * Turns a plan's JSON lines back into a checked Plan, or into one error message and no plan at
 * all. Each line read goes through a callback that sorts it by its kind; document records are
 * converted and checked by a helper before they are kept. The callbacks share one fault text and
 * one line number, which are looked at only once reading has ended.
 */
#include "collection/plan_file.h"

#include "collection/layout.h"

#include <cstring>

#include "report_display.h"
#include "system/files.h"

namespace collection {

namespace {

// On failure the result is nullopt and the cause is in `wrong`; `line` is moved from only on
// success, after its fields are copied out.
std::optional<PlannedDocument> documentOf(Json& line, std::string& wrong) {
    PlannedDocument d;
    try {
        d.index = line.at("index").get<long>();
        d.path = line.at("path").get<std::string>();
        d.source = line.at("source").get<std::string>();
        d.sha256 = line.at("sha256").get<std::string>();
        d.size = line.at("size").get<uint64_t>();
        for (const Json& v : line.at("volumes")) {
            PlannedVolume volume;
            volume.name = v.at("name").get<std::string>();
            volume.missing = v.value("missing", false);
            // A missing volume's record carries no source, so asking for one would refuse the
            // whole plan.
            if (!volume.missing) volume.source = v.at("source").get<std::string>();
            d.volumes.push_back(volume);
        }
    } catch (const Json::exception&) {
        // A field of the wrong type throws as an absent one does, and ends here too.
        wrong = "a document record lacks one of index, path, source, sha256, size, volumes";
        return std::nullopt;
    }
    if (!isRelativeInside(d.path)) {
        wrong = "the path \"" + d.path + "\" is not a relative path inside the collection";
        return std::nullopt;
    }
    for (const PlannedVolume& v : d.volumes) {
        // The name must be a single path component, with either separator refused on every system:
        // "disc/a" and "disc\a" both fail. Missing volumes are held to this too.
        if (v.name.empty() || v.name.find_first_of("/\\") != std::string::npos || v.name == "." ||
            v.name == "..") {
            wrong = "the volume name \"" + v.name + "\" of " + d.path + " is not a file name";
            return std::nullopt;
        }
    }
    d.line = std::move(line);
    return d;
}

}  // namespace

std::optional<Plan> readPlan(const std::string& path) {
    Plan plan;
    std::string wrong;
    long wrongLine = 0;
    int error = 0;
    const bool read = readJsonLines(
        path,
        [&](Json&& line, long number) {
            // The first fault wins: later lines are ignored, so the text and line number reported
            // belong together.
            if (!wrong.empty()) return;
            const std::string kind = line.value("kind", std::string());
            if (number == 1) {
                if (kind != "plan") wrong = "its first line is not a plan's record";
                plan.head = std::move(line);
            } else if (kind == "document") {
                std::optional<PlannedDocument> d = documentOf(line, wrong);
                // Keeps documents[i].index equal to i: after indexes 0 and 1 only 2 is accepted,
                // so a gap, repeat or reordering is refused. Skipped records don't count.
                if (d && d->index != long(plan.documents.size())) {
                    wrong = "the documents' indexes do not count up from 0";
                } else if (d) {
                    plan.documents.push_back(std::move(*d));
                }
            } else if (kind == "skipped") {
                plan.skipped.push_back(std::move(line));
            } else {
                wrong = "a record of no known kind";
            }
            if (!wrong.empty()) wrongLine = number;
        },
        error,
        [&](long number) {
            if (wrong.empty()) {
                wrong = "a line that is not a JSON object";
                wrongLine = number;
            }
        });
    if (!read) {
        showError("cannot read the plan " + shownPath(path) + ": " +
                  (error == inputNotAFile ? std::string("it is not a file") : errorText(error)));
        return std::nullopt;
    }
    // The head is still null only if no first record arrived; wrongLine stays 0, so the message
    // names no line.
    if (wrong.empty() && plan.head.is_null()) wrong = "it is empty";
    if (!wrong.empty()) {
        showError("the plan " + shownPath(path) +
                  (wrongLine > 0 ? " (line " + std::to_string(wrongLine) + ")" : std::string()) +
                  " cannot be used: " + wrong + "; make it with xkd collection plan");
        return std::nullopt;
    }
    return plan;
}

}  // namespace collection
