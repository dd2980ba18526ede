/*
 * Reads a batch of files on several threads into one slot per path, then hands results out by
 * path. readAll joins its helpers before it returns, so take needs no lock once it is done. A read
 * that threw or left a fatal note makes take answer false.
 */
#include "files_read_ahead.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

namespace t1xlfd {

void FilesReadAhead::readAll(const std::vector<std::string>& paths, unsigned threads) {
    results_.clear();
    resultOf_.clear();
    // Sized before the map is filled, as its keys are views of the path strings in these slots.
    results_.resize(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        results_[i].path = paths[i];
        // For a path listed twice, the first slot answers.
        resultOf_.try_emplace(results_[i].path, i);
    }
    std::atomic<std::size_t> next{0};
    // A result is kept only when nothing but the file decided it.
    const auto readClaimed = [&] {
        // Each index goes to one thread, so no slot has two writers; the joins publish the
        // results.
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < results_.size();) {
            Result& r = results_[i];
            try {
                r.definition = readEncodingFile(r.path, ReadDepth::SkipWide, r.notes);
                r.kept = std::none_of(r.notes.begin(), r.notes.end(), [](const LoadNote& n) { return n.fatal; });
            } catch (...) {  // left to the caller's own read, which meets it again
                r.kept = false;
            }
            if (!r.kept) {
                r.definition.reset();
                r.notes.clear();
            }
        }
    };
    std::vector<std::thread> helpers;
    try {
        // From 1, as this thread reads too: 8 threads and 3 paths start 2 helpers.
        for (unsigned t = 1; t < threads && t < paths.size(); ++t) helpers.emplace_back(readClaimed);
    } catch (const std::system_error&) {  // no more threads: those there share the files
    } catch (const std::bad_alloc&) {
    }
    readClaimed();
    for (std::thread& helper : helpers) helper.join();
}

bool FilesReadAhead::take(const std::string& path, std::optional<EncodingDefinition>& definition,
                          std::vector<LoadNote>& notes) const {
    const auto found = resultOf_.find(path);
    if (found == resultOf_.end()) return false;
    const Result* r = &results_[found->second];
    if (!r->kept) return false;
    definition = r->definition;
    notes.insert(notes.end(), r->notes.begin(), r->notes.end());
    return true;
}

}  // namespace t1xlfd
