// The control folder's inbox: listing it and choosing the next script.
#pragma once

#include <string>
#include <vector>

#include "app/app.h"

namespace control
{
// Scripts larger than this are not run.
constexpr long long kMaxScript = 16ll << 20;

// The *.txt and *.dsk files of a folder (not its sub-folders; a link counts
// when it leads to a file), sorted by name bytes, then size. Listing stops
// at the first error; a missing folder lists nothing.
void scan(const std::string& folder, std::vector<App::ControlFile>& out);

// The inbox as the app scans it: listed whole while its change notices
// cannot be trusted (the first scan, lost notices, a replaced folder), else
// the last listing with only the names the notices report read again, and
// the files behind links (whose changes give no notice).
void scanInbox(App& app, const std::string& inbox, std::vector<App::ControlFile>& out);

// Whether a listed file is ready: the previous listing (sorted the same way)
// holds it with the same size and time, and it is not empty. Walks both
// lists once; `from` carries the walk's place in `seen` between calls made
// in name order.
bool ready(const App::ControlFile& file, const std::vector<App::ControlFile>& seen, size_t& from);
}  // namespace control
