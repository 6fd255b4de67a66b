// "Did you mean": the names nearest to one that is not known.
#pragma once

#include <string>
#include <vector>

namespace sim::core {

// The candidates closest to given by edit distance, ignoring case: those at
// the smallest distance (at most max of them); none when even the nearest is
// too far to be a slip.
std::vector<std::string> NearestNames(const std::string& given, const std::vector<std::string>& candidates,
                                      std::size_t max = 3);
// "; did you mean A or B?", or empty.
std::string DidYouMean(const std::string& given, const std::vector<std::string>& candidates);

}  // namespace sim::core
