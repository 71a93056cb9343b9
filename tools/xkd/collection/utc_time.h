#pragma once
// Times in a collection's files, in UTC: ISO 8601 ("2027-01-03T18:00:00Z") in the plan and the
// records, or any other strftime form (the page's).
#include <ctime>
#include <string>

namespace collection {

std::string utcText(std::time_t seconds, const char* format = "%Y-%m-%dT%H:%M:%SZ");

}  // namespace collection
