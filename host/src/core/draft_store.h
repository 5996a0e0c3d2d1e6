#pragma once
// Drafts of the web client's open dialogs, held in the host's memory only: they outlive a reload of
// the page (also after its renderer died) and end with the program, and nothing of them is ever
// written to disk or to the log, since they hold what an operator typed about a patient. The page
// hands over all its drafts at once (name -> text), so the last hand-over wins whole. Bounded in
// the number of drafts, the size of each and the size of all together; a hand-over beyond a bound
// is refused and leaves the drafts held before.
#include <map>
#include <mutex>
#include <string>

namespace corvani {

class DraftStore {
public:
    using Drafts = std::map<std::string, std::string>;

    static constexpr std::size_t kMaxDrafts = 32;
    static constexpr std::size_t kMaxNameBytes = 64;
    static constexpr std::size_t kMaxDraftBytes = 512 * 1024;
    static constexpr std::size_t kMaxTotalBytes = 4 * 1024 * 1024;

    // Replaces every draft with `drafts`; false (nothing changed) when it is beyond a bound.
    bool replace(Drafts drafts);
    Drafts copy() const;

    // Whether `drafts` stays within every bound.
    static bool withinBounds(const Drafts& drafts);

private:
    mutable std::mutex lock_;
    Drafts drafts_;
};

}  // namespace corvani
