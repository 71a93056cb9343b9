// xkd collection bag OUT: makes the bag of a complete collection (bag.h) again, as its run does
// at its end: after files that no record lists were taken away from data/, or after the page
// was written.
#include <memory>
#include <string>

#include "collection/bag.h"
#include "collection/collection_commands.h"
#include "collection/layout.h"
#include "output_files.h"

namespace {

CommandRunner setupBag(CLI::App& command) {
    auto out = std::make_shared<std::string>();
    command.add_option("OUT", *out, "The collection's output folder")->required();
    return [out] {
        const int failed = collection::bagCollection(*out);
        if (failed == 0) sayWritten(collection::pathIn(*out, collection::bagDeclarationName));
        return failed;
    };
}

const CollectionRegistration registration{
    "bag", "Make the bag of a complete collection again (the run makes it at its end)", setupBag};

}  // namespace
