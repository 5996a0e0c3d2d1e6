#include "core/draft_store.h"

namespace corvani {

bool DraftStore::withinBounds(const Drafts& drafts) {
    if (drafts.size() > kMaxDrafts) return false;
    std::size_t total = 0;
    for (const auto& [name, text] : drafts) {
        if (name.empty() || name.size() > kMaxNameBytes || text.size() > kMaxDraftBytes) return false;
        total += name.size() + text.size();
    }
    return total <= kMaxTotalBytes;
}

bool DraftStore::replace(Drafts drafts) {
    if (!withinBounds(drafts)) return false;
    std::lock_guard guard(lock_);
    drafts_.swap(drafts);
    return true;
}

DraftStore::Drafts DraftStore::copy() const {
    std::lock_guard guard(lock_);
    return drafts_;
}

}  // namespace corvani
