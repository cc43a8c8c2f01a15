// The text of QVSYNC.md, kept as the file itself in guide/. Its first line
// carries the guide's version, so a newer program can replace an older guide
// and leave a newer one alone.
#include "sync/guide_text.h"
#include "sync/metadata.h"

namespace qvsync {

std::string generateQvsyncContentClean() { return std::string(guideFiles().front().data); }

}  // namespace qvsync
