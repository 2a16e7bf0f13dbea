#include "events/sensor_schedule/local_search.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

#include "core/interrupt.hpp"
#include "events/sensor_schedule/slot_rule.hpp"
#include "events/sensor_schedule/trial_timeline.hpp"

namespace velunor::events::sensor_schedule {

using time::ModifiedJulianDate;

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The work budget of the stage, in steps: a move visited (one look, or a pair of looks, taken out
// for the candidate) is a step, a room test is a step, and a trial adds the looks of the timelines
// it changes. It grows with the input alone (never with time or threads), so a run stops at the same
// point on every machine; inputs with room to spare finish far inside it.
constexpr std::uint64_t kWorkBase = 150'000'000;
constexpr std::uint64_t kWorkPerItem = 5'000;

struct PlacedLook {
    std::size_t item = 0;
    std::size_t sensor = 0;  // roster position
    ModifiedJulianDate start;
    ModifiedJulianDate end;
};

struct SlotChoice {
    ModifiedJulianDate start;
    std::size_t sensor = 0;
    ModifiedJulianDate end;
    // The latest end the walk that found it checked in the slot's window: the slot's end, or past it
    // where the walk ended on a start it bracketed; none where it is not known.
    std::optional<ModifiedJulianDate> reach;
};

// A timeline of the trials as it differs from the current one: the look asking, the sensor, the
// positions of the looks taken out and the looks put in with their positions, written out word by
// word. The same words make the same trial timeline, on which a look finds the same slot.
struct TrialSlotKey {
    static constexpr std::size_t kWords = 3 + TrialTimeline::kMaxRemoved + TrialTimeline::kMaxAdded * 18;
    std::array<std::uint64_t, kWords> words;  // the first `size` written
    std::size_t size = 0;
    std::size_t hash = 0;  // of the words, once they are all written (seal)

    void push(std::uint64_t word) { words[size++] = word; }
    void push(const ModifiedJulianDate& epoch) {
        push(static_cast<std::uint64_t>(epoch.days));
        push(static_cast<std::uint64_t>(epoch.nanoseconds));
        push(static_cast<std::uint64_t>(epoch.time_system));
    }
    void push(const std::optional<UnitVector>& pointing) {
        push(pointing.has_value() ? 1 : 0);
        if (!pointing) return;
        std::array<std::uint64_t, 3> bits{};
        static_assert(sizeof(bits) == sizeof(UnitVector));
        std::memcpy(bits.data(), pointing->data(), sizeof(bits));
        for (std::uint64_t b : bits) push(b);
    }
    void seal() {
        std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ size;
        for (std::size_t w = 0; w < size; ++w) {
            // A multiply and a shift per word mix every bit of it into the low bits that pick a row.
            h = (h ^ words[w]) * 0xbf58476d1ce4e5b9ULL;
            h ^= h >> 31U;
        }
        h = (h ^ (h >> 30U)) * 0x94d049bb133111ebULL;
        hash = static_cast<std::size_t>(h ^ (h >> 31U));
    }
    bool operator==(const TrialSlotKey& other) const {
        return hash == other.hash && size == other.size &&
               std::equal(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(size), other.words.begin());
    }
};

// The slot a look found on a trial timeline, and the latest end the walk that found it checked in
// the slot's window (none: no slot).
struct TrialSlot {
    std::optional<Slot> slot;
    std::optional<ModifiedJulianDate> reach;
};

// The slots looks found on trial timelines, by the words of their keys: an open table of small
// entries whose words are kept in one array. It is emptied whenever the placements change, by a new
// generation rather than a pass over its rows.
class TrialSlotMemo {
public:
    [[nodiscard]] const TrialSlot* find(const TrialSlotKey& key) const {
        if (table_.empty()) return nullptr;
        for (std::size_t at = key.hash & (table_.size() - 1);; at = (at + 1) & (table_.size() - 1)) {
            const Entry& entry = table_[at];
            if (entry.generation != generation_) return nullptr;
            if (entry.hash == key.hash && entry.size == key.size &&
                std::equal(key.words.begin(), key.words.begin() + static_cast<std::ptrdiff_t>(key.size),
                           words_.begin() + static_cast<std::ptrdiff_t>(entry.offset))) {
                return &entry.slot;
            }
        }
    }

    // Keeps the slot of a key find did not know.
    void insert(const TrialSlotKey& key, const TrialSlot& slot) {
        if (2 * (count_ + 1) > table_.size()) grow();
        Entry entry{key.hash, words_.size(), key.size, generation_, slot};
        words_.insert(words_.end(), key.words.begin(), key.words.begin() + static_cast<std::ptrdiff_t>(key.size));
        place(entry);
        ++count_;
    }

    void clear() {
        ++generation_;
        words_.clear();
        count_ = 0;
    }

private:
    struct Entry {
        std::size_t hash = 0;
        std::size_t offset = 0;
        std::size_t size = 0;
        std::uint64_t generation = 0;  // an empty row: not the table's
        TrialSlot slot;
    };

    void place(const Entry& entry) {
        std::size_t at = entry.hash & (table_.size() - 1);
        while (table_[at].generation == generation_) at = (at + 1) & (table_.size() - 1);
        table_[at] = entry;
    }

    void grow() {
        std::vector<Entry> old(std::max<std::size_t>(table_.size() * 2, 1024));
        old.swap(table_);
        for (const Entry& entry : old) {
            if (entry.generation == generation_) place(entry);
        }
    }

    std::vector<Entry> table_;
    std::vector<std::uint64_t> words_;
    std::size_t count_ = 0;
    std::uint64_t generation_ = 1;
};

// One candidate row per roster sensor; none where the allowlist refuses the sensor.
using Rows = std::vector<std::optional<CandidateRow>>;

struct Search {
    const SchedulingState& state;
    std::span<const RosterEntry> roster;
    std::span<const WorkItem> items;
    std::vector<PlacedLook> placements;
    std::vector<std::size_t> unplaced;
    std::vector<std::string> reasons;
    std::vector<bool> has_access;
    // Items asking for the same look (the same target, kind of look, earliest start and allowlist)
    // have the same candidate rows, and so the same slots and walks on any timeline: they share
    // them, by the number of their look here.
    std::vector<std::size_t> look_of_item;
    std::size_t look_count = 0;
    std::vector<std::optional<Rows>> rows;  // by look, built on first use
    // The timeline entry of each placement (its pointings at start and end), kept beside it so
    // that trial timelines are copies rather than new line-of-sight evaluations.
    std::vector<TimelineEntry> entries;
    // Roster positions sharing a sensor id share one timeline: its number here.
    std::vector<std::size_t> timeline_of_sensor;
    std::vector<std::size_t> first_sensor_of_timeline;
    // The earliest slot of an item on a sensor whose timeline holds exactly the current
    // placements, by look x roster position; a trial reads it for every sensor it left alone.
    // Emptied whenever the placements change.
    std::vector<std::optional<std::optional<Slot>>> unchanged_slots;
    // The walks of the slot rule of an item on a sensor's current timeline (by look x roster
    // position), window by window, kept while the placements stay: a trial timeline holds the same
    // looks up to its first change, so its walk takes up the recorded one from there.
    struct Walk {
        std::uint64_t placements_version = 0;  // none yet
        // The steps of the windows walked with repointing; without, only the starts of the steps
        // (a step then reaches the end of the look it tries).
        std::vector<std::vector<slot_rule::WalkStep>> steps;
        std::vector<std::vector<ModifiedJulianDate>> starts;
        std::vector<std::optional<Slot>> found;
        // The latest end the bracket that ended the walk of the window checked (none: the walk did
        // not end on a start it bracketed).
        std::vector<std::optional<ModifiedJulianDate>> bracket_ends;
    };
    std::vector<Walk> walks;
    // A walk is recorded here first and kept in a vector of its own length.
    std::vector<slot_rule::WalkStep> walk_scratch{};
    // The walks recorded since the placements last changed, released when they change again.
    std::vector<std::size_t> walked{};
    std::uint64_t placements_version = 1;
    // Steps done and the budget they may reach; `truncated` once a step found it spent.
    std::uint64_t work = 0;
    std::uint64_t budget = 0;
    bool truncated = false;
    // Looks that differ by their earliest start alone (the occurrences of a cadence) share a plain
    // look: their rows differ in nothing else.
    std::vector<std::size_t> plain_of_look{};
    std::size_t plain_count = 0;
    // The starts the walks of the search crept through behind a look.
    slot_rule::CreepMemo creeps{8};
    // The earliest slots looks found on trial timelines (by look, sensor and the trial's changes of
    // the sensor's timeline), kept while the placements stay: moves that differ elsewhere share the
    // timelines they both change the same way (the room a look leaves, with or without the
    // candidate in it), and every look searches those alike.
    TrialSlotMemo trial_slots{};
    std::uint64_t trial_slots_version = 0;

    // Counts `steps` steps of one unit each, as that many calls of spend(1) would: where they do
    // not all fit, those that fit are counted, and false (and truncated).
    bool spend_each(std::uint64_t steps) {
        if (steps == 0) return true;
        if (truncated) return false;
        if (steps > budget - work) {
            work = budget;
            truncated = true;
            return false;
        }
        work += steps;
        return true;
    }

    // Counts `steps` of work; false (and truncated) when they do not fit in the budget.
    bool spend(std::uint64_t steps) {
        if (truncated) return false;
        if (steps > budget - work) {
            truncated = true;
            return false;
        }
        work += steps;
        return true;
    }

    [[nodiscard]] std::size_t by_look(std::size_t t, std::size_t s) const {
        return look_of_item[t] * roster.size() + s;
    }
    [[nodiscard]] const CandidateRow& built_row(std::size_t t, std::size_t s) const {
        return *(*rows[look_of_item[t]])[s];
    }

    const Rows& rows_of(std::size_t t) {
        std::optional<Rows>& slot = rows[look_of_item[t]];
        if (slot) return *slot;
        Rows built;
        built.reserve(roster.size());
        const SensorTask& task = items[t].task;
        for (const RosterEntry& entry : roster) {
            const bodies::Sensor& sensor = *entry.sensor;
            if (!sensor_admitted(task, sensor)) {
                built.emplace_back(std::nullopt);
                continue;
            }
            const auto* windows = state.access_windows(sensor.id, task.target->id);
            built.emplace_back(CandidateRow{
                state.line_of_sight(sensor.id, task.target->id),
                check_look_strategy(task.task_type, *task.target, sensor,
                                    state.slant_range(sensor.id, task.target->id).value_or(0.0)),
                task.earliest_start,
                windows == nullptr ? std::span<const SensorAccess>{} : std::span<const SensorAccess>(*windows),
                Sightline{&state, sensor.id, task.target->id}, task.interval_end});
        }
        slot = std::move(built);
        return *slot;
    }

    // The entry of a look of item t on sensor s; its busy-from plays no part here, since the
    // repointing is checked on the pointings of its neighbours.
    TimelineEntry entry_for(std::size_t t, std::size_t s, const ModifiedJulianDate& start,
                            const ModifiedJulianDate& end) {
        const bodies::Sensor& sensor = *roster[s].sensor;
        // The item's rows when they are built already; a look that never moves needs no rows.
        const std::optional<Rows>& built = rows[look_of_item[t]];
        const CandidateRow* row = built && (*built)[s] ? &*(*built)[s] : nullptr;
        const Sightline sight = row != nullptr ? row->sight : Sightline{&state, sensor.id, items[t].task.target->id};
        return sighted_entry({}, sight, sensor.steering_constraints, start, end);
    }
};

// Whether the looks of a timeline come in order of start, of busy-from and of end, as on a flyable
// timeline. There the looks a busy interval meets are consecutive, so the ordered lookup of the
// slot rule gives what the full scan gives, without walking the timeline from its first look.
bool in_order(std::span<const TimelineEntry> timeline) {
    for (std::size_t q = 1; q < timeline.size(); ++q) {
        const TimelineEntry& a = timeline[q - 1];
        const TimelineEntry& b = timeline[q];
        if (b.start < a.start || b.busy_from < a.busy_from || b.end < a.end) return false;
    }
    return true;
}

// The current timelines with the repointing gaps of each that are too short for the sensor (a
// gap is known by the position of its later look).
struct BaseTimelines {
    std::vector<Timeline> looks;
    std::vector<bool> ordered;
    std::vector<std::vector<std::uint8_t>> short_gap;
    std::vector<std::size_t> short_gaps;
};

// The trial timelines of one move: the timelines it changes, as views of the current ones.
class Overlay {
public:
    explicit Overlay(const BaseTimelines& base)
        : base_(base),
          local_(base.looks.size()),
          local_ordered_(base.looks.size(), false),
          written_out_(base.looks.size()),
          written_(base.looks.size(), false) {}

    [[nodiscard]] bool is_changed(std::size_t k) const {
        return std::find(changed_.begin(), changed_.end(), k) != changed_.end();
    }
    [[nodiscard]] const TrialTimeline& changed_timeline(std::size_t k) const { return local_[k]; }
    // Changed timeline k written out in full, for the slot rule's walks that read every look they
    // pass (without repointing there is no recorded walk to take up); written once per change.
    [[nodiscard]] std::span<const TimelineEntry> written_out(std::size_t k) {
        if (!written_[k]) {
            local_[k].write_to(written_out_[k]);
            written_[k] = true;
        }
        return written_out_[k];
    }
    [[nodiscard]] std::span<const TimelineEntry> base_timeline(std::size_t k) const { return base_.looks[k]; }
    [[nodiscard]] bool base_ordered(std::size_t k) const { return base_.ordered[k]; }

    // The lookup the slot rule may use on timeline k.
    [[nodiscard]] LookupMode mode(std::size_t k) const {
        return (is_changed(k) ? local_ordered_[k] : base_.ordered[k]) ? LookupMode::Ordered : LookupMode::FullScan;
    }

    // Timeline k without its looks at the given positions (none where `kNone`).
    void rebuild(std::size_t k, std::size_t first, std::size_t second) {
        mark_changed(k);
        written_[k] = false;
        local_[k] = TrialTimeline(base_.looks[k]);
        if (first != kNone) local_[k].remove(first);
        if (second != kNone) local_[k].remove(second);
        local_ordered_[k] = base_.ordered[k];  // a part of a timeline in order is in order
    }

    void commit(std::size_t k, const TimelineEntry& entry) {
        if (!is_changed(k)) {
            changed_.push_back(k);
            written_[k] = false;
            local_[k] = TrialTimeline(base_.looks[k]);
            local_ordered_[k] = base_.ordered[k];
        }
        TrialTimeline& local = local_[k];
        const std::size_t at = local.insert(entry);
        if (written_[k]) written_out_[k].insert(written_out_[k].begin() + static_cast<std::ptrdiff_t>(at), entry);
        const std::size_t from = at > 0 ? at - 1 : 0;
        const std::size_t to = std::min(at + 2, local.size());
        local_ordered_[k] = local_ordered_[k] && in_order_between(local, from, to);
    }

    [[nodiscard]] std::span<const std::size_t> changed() const { return changed_; }

    void reset() {
        for (std::size_t k : changed_) written_[k] = false;
        changed_.clear();
    }

    // Every gap of changed timeline k holds its repointing.
    [[nodiscard]] bool flyable(std::size_t k, const std::optional<bodies::SensorSteeringConstraints>& steering) const {
        return trial_flyable(local_[k], base_.short_gap[k], base_.short_gaps[k], steering);
    }

private:
    void mark_changed(std::size_t k) {
        if (!is_changed(k)) changed_.push_back(k);
    }

    const BaseTimelines& base_;
    std::vector<TrialTimeline> local_;
    std::vector<bool> local_ordered_;
    std::vector<Timeline> written_out_;
    std::vector<bool> written_;
    std::vector<std::size_t> changed_;
};

// The recorded walks of the slot rule of item t on sensor s over the current timeline (the base
// timeline of s), window by window, each from where the window opens to the item (whatever the
// windows before it found): recorded now up to window `upto`, all of them again if the placements
// changed since.
const Search::Walk& walk_of(Search& search, std::size_t t, std::size_t s, std::span<const TimelineEntry> base,
                            std::size_t upto) {
    Search::Walk& walk = search.walks[search.by_look(t, s)];
    if (walk.placements_version != search.placements_version) {
        walk.placements_version = search.placements_version;
        walk.steps.clear();
        walk.starts.clear();
        walk.found.clear();
        walk.bracket_ends.clear();
        search.walked.push_back(search.by_look(t, s));
    }
    if (upto < walk.found.size()) return walk;
    const CandidateRow& row = search.built_row(t, s);
    const auto& steering = search.roster[s].sensor->steering_constraints;
    const time::TimeSpan& duration = std::get<time::TimeSpan>(row.duration);
    std::optional<ModifiedJulianDate> bracket_end;
    const Repointing repointing{row.sight, &steering, &search.creeps, &bracket_end};
    while (walk.found.size() <= upto) {
        const SensorAccess& window = row.windows[walk.found.size()];
        if (row.earliest_start && !(*row.earliest_start < window.end_epoch)) {
            walk.steps.emplace_back();
            walk.starts.emplace_back();
            walk.found.emplace_back();
            walk.bracket_ends.emplace_back();
            continue;
        }
        bracket_end.reset();
        const ModifiedJulianDate start =
            row.earliest_start ? std::max(window.start_epoch, *row.earliest_start) : window.start_epoch;
        std::vector<slot_rule::WalkStep>& scratch = search.walk_scratch;
        scratch.clear();
        walk.found.push_back(slot_rule::fit_in_window(window, start, base, duration, slew_gap(0.0, steering),
                                                      LookupMode::Ordered, repointing, 0, &scratch));
        walk.bracket_ends.push_back(bracket_end);
        if (slot_rule::walks_with_repointing(repointing)) {
            slot_rule::mark_reads(std::span(scratch), base, duration);
            walk.steps.emplace_back(scratch.begin(), scratch.end());
            walk.starts.emplace_back();
        } else {
            walk.steps.emplace_back();
            std::vector<ModifiedJulianDate>& starts = walk.starts.emplace_back();
            starts.reserve(scratch.size());
            for (const slot_rule::WalkStep& step : scratch) starts.push_back(step.start);
        }
    }
    return walk;
}

// The changes of a trial timeline from its base: the looks taken out and put in.
std::size_t trial_changes(const TrialTimeline& trial, std::span<const TimelineEntry> base,
                          std::array<slot_rule::ChangedLook, TrialTimeline::kMaxRemoved + TrialTimeline::kMaxAdded>& out) {
    std::size_t count = 0;
    for (std::size_t r : trial.removed()) out[count++] = {base[r].start, base[r].busy_from, base[r].end};
    for (std::size_t v : trial.added_at()) out[count++] = {trial[v].start, trial[v].busy_from, trial[v].end};
    return count;
}

// The earliest slot of a row with repointing on a trial timeline, both it and the current timeline
// in order: in each window the walk recorded on the current timeline is followed wherever it meets
// none of the trial's changes. The walk checked nothing ending past the slot in its window unless
// it ended on a start it bracketed, on the trial or, where it ends on the recorded walk's slot, on
// the recorded walk: then nothing past the latest end that bracket checked.
TrialSlot slot_on_trial(Search& search, std::size_t t, std::size_t s, const TrialTimeline& trial,
                        std::span<const TimelineEntry> base, LookupMode mode) {
    const CandidateRow& row = search.built_row(t, s);
    const auto& steering = search.roster[s].sensor->steering_constraints;
    const time::TimeSpan& duration = std::get<time::TimeSpan>(row.duration);
    std::optional<ModifiedJulianDate> bracket_end;
    const Repointing repointing{row.sight, &steering, &search.creeps, &bracket_end};
    const time::TimeSpan gap = slew_gap(0.0, steering);
    std::array<slot_rule::ChangedLook, TrialTimeline::kMaxRemoved + TrialTimeline::kMaxAdded> changes{};
    const std::size_t change_count = trial_changes(trial, base, changes);
    for (std::size_t w = 0; w < row.windows.size(); ++w) {
        core::poll_interrupt();
        const SensorAccess& window = row.windows[w];
        if (row.earliest_start && !(*row.earliest_start < window.end_epoch)) continue;
        const Search::Walk& walk = walk_of(search, t, s, base, w);
        if (auto slot = slot_rule::follow_walk(window, walk.steps[w], base, walk.found[w],
                                               std::span(changes.data(), change_count), trial, duration, gap, mode,
                                               repointing)) {
            ModifiedJulianDate reach = std::max(slot->end, bracket_end.value_or(slot->end));
            const std::optional<Slot>& found = walk.found[w];
            if (found && found->start == slot->start && found->end == slot->end && walk.bracket_ends[w]) {
                reach = std::max(reach, *walk.bracket_ends[w]);
            }
            return {slot, reach};
        }
    }
    return {};
}

// The earliest slot of a row on a trial timeline of a sensor that repoints in no time, both it and
// the current timeline in order: in each window the walk recorded on the current timeline is
// followed wherever it meets none of the trial's changes.
std::optional<Slot> slot_on_plain_trial(Search& search, std::size_t t, std::size_t s, const TrialTimeline& trial,
                                        std::span<const TimelineEntry> base, LookupMode mode) {
    const CandidateRow& row = search.built_row(t, s);
    const auto& steering = search.roster[s].sensor->steering_constraints;
    const time::TimeSpan& duration = std::get<time::TimeSpan>(row.duration);
    const time::TimeSpan gap = slew_gap(0.0, steering);
    std::array<slot_rule::ChangedLook, TrialTimeline::kMaxRemoved + TrialTimeline::kMaxAdded> changes{};
    const std::size_t change_count = trial_changes(trial, base, changes);
    for (std::size_t w = 0; w < row.windows.size(); ++w) {
        core::poll_interrupt();
        const SensorAccess& window = row.windows[w];
        if (row.earliest_start && !(*row.earliest_start < window.end_epoch)) continue;
        const Search::Walk& walk = walk_of(search, t, s, base, w);
        if (auto slot = slot_rule::follow_plain_walk(window, walk.starts[w], walk.found[w],
                                                     std::span(changes.data(), change_count), trial, duration, gap,
                                                     mode, row.sight)) {
            return slot;
        }
    }
    return std::nullopt;
}

// The earliest slot of item t over the roster (lower position first among equal starts); with
// `only_changed`, over the sensors whose timeline the overlay changed, the others being known to
// offer t nothing.
std::optional<SlotChoice> earliest_slot(Search& search, std::size_t t, Overlay& overlay,
                                        bool only_changed = false) {
    const Rows& rows = search.rows_of(t);
    std::optional<SlotChoice> best;
    for (std::size_t s = 0; s < search.roster.size(); ++s) {
        if (!rows[s]) continue;
        const std::size_t k = search.timeline_of_sensor[s];
        if (only_changed && !overlay.is_changed(k)) continue;
        const bodies::Sensor& sensor = *search.roster[s].sensor;
        std::optional<Slot> found;
        auto& cached = search.unchanged_slots[search.by_look(t, s)];
        const bool unchanged = !overlay.is_changed(k);
        // Where the timeline changed, the trial's key, its slot kept once found.
        TrialSlotKey key;
        if (!unchanged) {
            if (search.trial_slots_version != search.placements_version) {
                search.trial_slots.clear();
                search.trial_slots_version = search.placements_version;
            }
            const TrialTimeline& trial = overlay.changed_timeline(k);
            key.push(search.look_of_item[t]);
            key.push(s);
            key.push((trial.removed().size() << 8U) | trial.added_at().size());
            for (std::size_t r : trial.removed()) key.push(r);
            for (std::size_t v : trial.added_at()) {
                const TimelineEntry& entry = trial[v];
                key.push(v);
                key.push(entry.start);
                key.push(entry.busy_from);
                key.push(entry.end);
                key.push(entry.pointing);
                key.push(entry.start_pointing);
            }
            key.seal();
            if (const TrialSlot* known = search.trial_slots.find(key)) {
                if (known->slot && (!best || known->slot->start < best->start)) {
                    best = SlotChoice{known->slot->start, s, known->slot->end, known->reach};
                }
                continue;
            }
        }
        // Only the walks taken up on a trial timeline tell how far they checked.
        std::optional<ModifiedJulianDate> reach;
        if (unchanged && cached) {
            found = *cached;
        } else {
            const Repointing repointing{rows[s]->sight, &sensor.steering_constraints};
            // On a trial timeline in order the walk is taken up from the one recorded on the
            // current timeline: with repointing, or on a sensor that repoints in no time.
            const bool recorded = !unchanged && overlay.mode(k) == LookupMode::Ordered && overlay.base_ordered(k) &&
                                  !is_failure(rows[s]->duration);
            if (recorded && slot_rule::walks_with_repointing(repointing)) {
                const TrialSlot trial_slot = slot_on_trial(search, t, s, overlay.changed_timeline(k),
                                                           overlay.base_timeline(k), overlay.mode(k));
                found = trial_slot.slot;
                reach = trial_slot.reach;
            } else if (recorded && !sensor.steering_constraints) {
                found = slot_on_plain_trial(search, t, s, overlay.changed_timeline(k), overlay.base_timeline(k),
                                            overlay.mode(k));
            } else {
                SlotOutcome outcome =
                    unchanged ? slot_rule::find_feasible_slot(*rows[s], overlay.base_timeline(k), 0.0,
                                                              sensor.steering_constraints, overlay.mode(k))
                              : slot_rule::find_feasible_slot(*rows[s], overlay.written_out(k), 0.0,
                                                              sensor.steering_constraints, overlay.mode(k));
                if (const auto* slot = std::get_if<Slot>(&outcome)) found = *slot;
            }
            // The earliest slot on the sensor ends past the look's cadence interval: so does any.
            if (found && !ends_in_interval(found->start, found->end, rows[s]->interval_end)) found.reset();
            if (unchanged) cached = found;
            if (!unchanged) search.trial_slots.insert(key, {found, found ? reach : std::nullopt});
        }
        if (found && (!best || found->start < best->start)) best = SlotChoice{found->start, s, found->end, reach};
    }
    return best;
}

// Whether item t could take a slot on the sensor at all (an admitted sensor with a duration and
// windows); a pass over sensors t cannot use changes nothing for it.
bool usable(Search& search, std::size_t t, std::size_t sensor) {
    const auto& row = search.rows_of(t)[sensor];
    return row && !is_failure(row->duration) && !row->windows.empty();
}

// Whether item t could take a slot in the room between timeline[first - 1] and timeline[last + 1]
// (the room the looks first..last leave when they are taken out), checked against those two
// neighbours alone. A look that fits nowhere on the full timelines can only fit in such a room.
bool fits_in_room(Search& search, std::size_t t, std::size_t k, std::span<const TimelineEntry> timeline,
                  std::size_t first, std::size_t last) {
    const TimelineEntry* before = first > 0 ? &timeline[first - 1] : nullptr;
    const TimelineEntry* after = last + 1 < timeline.size() ? &timeline[last + 1] : nullptr;
    // The two neighbours as a timeline of their own, without allocating one per room.
    std::array<TimelineEntry, 2> pair{};
    std::size_t pair_size = 0;
    if (before != nullptr) pair[pair_size++] = *before;
    if (after != nullptr) pair[pair_size++] = *after;
    const std::span<const TimelineEntry> neighbours(pair.data(), pair_size);
    const Rows& rows = search.rows_of(t);
    for (std::size_t s = 0; s < search.roster.size(); ++s) {
        if (search.timeline_of_sensor[s] != k || !usable(search, t, s)) continue;
        const CandidateRow& row = *rows[s];
        const auto& steering = search.roster[s].sensor->steering_constraints;
        const Repointing repointing{row.sight, &steering, &search.creeps};
        const time::TimeSpan& duration = std::get<time::TimeSpan>(row.duration);
        std::optional<ModifiedJulianDate> anchor = row.earliest_start;
        if (before != nullptr && (!anchor || *anchor < before->end)) anchor = before->end;
        // A window must hold the look inside the room before any line of sight is looked at.
        const bool some_window = std::any_of(row.windows.begin(), row.windows.end(), [&](const SensorAccess& w) {
            const ModifiedJulianDate from = anchor ? std::max(w.start_epoch, *anchor) : w.start_epoch;
            const ModifiedJulianDate to = after != nullptr ? std::min(w.end_epoch, after->start) : w.end_epoch;
            return !(to < time::add_span(from, duration));
        });
        if (!some_window) continue;
        std::optional<Slot> slot;
        if (anchor) {
            slot = earliest_slot_from(row.windows, neighbours, duration, time::TimeSpan{}, *anchor,
                                      LookupMode::FullScan, repointing);
        } else {
            SlotOutcome outcome = earliest_slot_in_windows(row.windows, neighbours, duration, time::TimeSpan{},
                                                           LookupMode::FullScan, repointing);
            if (const auto* found = std::get_if<Slot>(&outcome)) slot = *found;
        }
        if (slot && (after == nullptr || slot->start < after->start)) return true;
    }
    return false;
}

// The positions q of a timeline whose room (between the looks q - 1 and q + 1 + extra, the looks
// q..q + extra taken out) a window of item t on a sensor of timeline k could hold its look in:
// the look fits after the window opens and before the look after the room, and after the look
// before the room and before the window closes. Every room fits_in_room accepts passes this, and
// on a timeline in order the positions of each window are a range found by two binary searches.
void room_positions(Search& search, std::size_t t, std::size_t k, std::span<const TimelineEntry> timeline,
                    bool ordered, std::size_t extra, std::vector<std::size_t>& out) {
    out.clear();
    if (timeline.size() < 1 + extra) return;
    const std::size_t last = timeline.size() - 1 - extra;
    if (!ordered) {
        for (std::size_t q = 0; q <= last; ++q) out.push_back(q);
        return;
    }
    const Rows& rows = search.rows_of(t);
    for (std::size_t s = 0; s < search.roster.size(); ++s) {
        if (search.timeline_of_sensor[s] != k || !usable(search, t, s)) continue;
        const CandidateRow& row = *rows[s];
        const time::TimeSpan& duration = std::get<time::TimeSpan>(row.duration);
        for (const SensorAccess& w : row.windows) {
            const ModifiedJulianDate opens = time::add_span(w.start_epoch, duration);
            // The first look starting no earlier than the window's first possible end, and the
            // first look ending too late for a look in the window after it.
            const auto after = std::partition_point(timeline.begin(), timeline.end(),
                                                    [&](const TimelineEntry& e) { return e.start < opens; });
            const auto before = std::partition_point(timeline.begin(), timeline.end(), [&](const TimelineEntry& e) {
                return !(w.end_epoch < time::add_span(e.end, duration));
            });
            const auto a = static_cast<std::size_t>(after - timeline.begin());
            const auto b = static_cast<std::size_t>(before - timeline.begin());
            const std::size_t from = a > 1 + extra ? a - 1 - extra : 0;
            const std::size_t to = std::min(b, last);
            for (std::size_t q = from; q <= to; ++q) out.push_back(q);
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

// Every gap of the timeline holds the repointing between its two looks. Taking a look out makes
// its two neighbours consecutive, which the slot rule has never checked: a look that follows a
// fast line of sight can bridge a turn the sensor could not make in the time between them.
bool overlay_flyable(const Search& search, const Overlay& overlay) {
    for (std::size_t k : overlay.changed()) {
        const std::size_t s = search.first_sensor_of_timeline[k];
        if (!overlay.flyable(k, search.roster[s].sensor->steering_constraints)) return false;
    }
    return true;
}

// Whether two tasks ask for the same look: the same target, kind of look, earliest start and
// allowlist give the same candidate rows, so the same moves, whatever their weights and positions.
// Without `same_start`, whether they ask for it apart from their earliest starts.
bool same_look(const SensorTask& a, const SensorTask& b, bool same_start = true) {
    if (a.target->id != b.target->id ||
        (same_start && (a.earliest_start != b.earliest_start || a.interval_end != b.interval_end)) ||
        a.allowed_sensors != b.allowed_sensors || a.task_type.index() != b.task_type.index()) {
        return false;
    }
    DemandKey x = DemandKey::of_task(a);
    DemandKey y = DemandKey::of_task(b);
    x.priority = y.priority = 0;
    x.weight_bits = y.weight_bits = 0;
    x.request_index = y.request_index = std::nullopt;
    x.occurrence_index = y.occurrence_index = std::nullopt;
    return x == y;
}

void remove_unplaced(Search& search, std::size_t c) {
    auto it = std::find(search.unplaced.begin(), search.unplaced.end(), c);
    if (it != search.unplaced.end()) search.unplaced.erase(it);
}

// Whether a slot is the one another slot or a placement holds.
template <class Place>
bool same_slot(const SlotChoice& a, const Place& b) {
    return a.sensor == b.sensor && a.start == b.start && a.end == b.end;
}

// The room a placement leaves: its timeline and the placements before and after it there (none:
// kNone), with the count of moves each of those had made.
struct RoomKey {
    std::size_t timeline = kNone;
    std::size_t before = kNone;
    std::size_t after = kNone;
    std::uint32_t before_moves = 0;
    std::uint32_t after_moves = 0;
    bool operator==(const RoomKey&) const = default;
};

bool improve_schedule(Search& search, std::uint32_t cutoff) {
    std::vector<std::size_t> candidates;
    for (std::size_t t : search.unplaced) {
        if (search.items[t].task.priority > cutoff && search.has_access[t]) candidates.push_back(t);
    }
    const std::size_t timeline_count = search.first_sensor_of_timeline.size();
    bool improved = false;
    std::vector<std::vector<std::size_t>> placed_on(timeline_count);
    BaseTimelines base;
    base.looks.resize(timeline_count);
    base.ordered.assign(timeline_count, true);
    base.short_gap.resize(timeline_count);
    base.short_gaps.assign(timeline_count, 0);
    std::vector<Timeline>& timelines = base.looks;
    std::vector<bool>& ordered = base.ordered;
    std::vector<std::size_t> position;  // of each placement in its timeline
    std::vector<std::int8_t> room;      // by placement: whether the candidate fits where it is
    std::vector<std::size_t> rooms;     // the placements where it fits, ascending
    std::vector<std::size_t> partners;  // the second looks a first look is tried with
    std::vector<std::int8_t> pair_room;  // by placement: whether c may fit where it and the next look are
    std::vector<std::size_t> found;     // timeline positions
    // The timelines hold exactly the placements until a move changes them.
    bool stale = true;
    // Candidates that found no move in this pass: a task asking for the same look is not tried
    // again until the next pass. Until the placements change it would find none either; after a
    // move elsewhere it rarely would, and retrying every copy of a look after every move makes
    // the pass grow with the cube of the looks.
    std::vector<bool> failed(search.look_count, false);  // by look
    // Whether a look fits in the room a placement leaves (by placement, then look: 0 untested, 1
    // yes, 2 no), tested once while the room stays: the same looks and rooms come up for candidate
    // after candidate. A placement's row is made when a look is first tested in its room, and kept
    // through a move that leaves the room as it was (the same timeline, the same looks before and
    // after it, neither of them moved): the test reads nothing else.
    std::vector<std::vector<std::int8_t>> fits_room;
    std::vector<std::size_t> fits_rows;  // the placements with a row
    std::vector<RoomKey> fits_key;       // by placement: the room its row was made for
    std::vector<std::uint32_t> moves;    // by placement: how often a move put it elsewhere
    // The single move of each room of the candidate: the slot the candidate took, where the moved
    // look then found no place or the move left a gap too short (a move that did not fail early).
    std::vector<std::optional<SlotChoice>> single_slot;
    // By placement, while the placements stay: whether its look, taken out alone, finds its own
    // slot again as the earliest (1), or not (2); 0 until asked.
    std::vector<std::int8_t> stays;
    // By plain look, the placements asking for it (ascending); and the placements with an earliest
    // start, by that start. Kept with the timelines, to find the first looks of the pair pass.
    std::vector<std::vector<std::size_t>> placed_by_plain;
    std::vector<std::size_t> by_from;
    std::vector<std::size_t> pair_marked;  // the placements pair_room marks
    std::vector<std::size_t> firsts;       // the first looks the pair pass goes through
    std::vector<std::uint64_t> in_firsts;  // by placement: the round of firsts it was last put in
    std::uint64_t firsts_round = 0;
    // The room placement p leaves on the current timelines.
    auto room_key = [&](std::size_t p) {
        const std::size_t k = search.timeline_of_sensor[search.placements[p].sensor];
        RoomKey key{k, kNone, kNone, 0, 0};
        if (position[p] > 0) {
            key.before = placed_on[k][position[p] - 1];
            key.before_moves = moves[key.before];
        }
        if (position[p] + 1 < placed_on[k].size()) {
            key.after = placed_on[k][position[p] + 1];
            key.after_moves = moves[key.after];
        }
        return key;
    };
    // The trial timelines, views of `base`; every trial leaves them unchanged again.
    Overlay overlay(base);
    for (std::size_t c : candidates) {
        core::poll_interrupt();
        if (!search.spend(1)) return improved;
        if (failed[search.look_of_item[c]]) continue;
        const std::size_t count = search.placements.size();
        if (stale) {
            if (!search.spend(count)) return improved;
            std::vector<std::size_t> order(count);
            for (std::size_t i = 0; i < count; ++i) order[i] = i;
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                return search.placements[a].start < search.placements[b].start;
            });
            for (std::size_t k = 0; k < timeline_count; ++k) {
                placed_on[k].clear();
                timelines[k].clear();
            }
            position.assign(count, 0);
            for (std::size_t p : order) {
                const std::size_t k = search.timeline_of_sensor[search.placements[p].sensor];
                position[p] = placed_on[k].size();
                placed_on[k].push_back(p);
                timelines[k].push_back(search.entries[p]);
            }
            for (std::size_t k = 0; k < timeline_count; ++k) {
                ordered[k] = in_order(timelines[k]);
                const auto& steering = search.roster[search.first_sensor_of_timeline[k]].sensor->steering_constraints;
                base.short_gap[k].assign(timelines[k].size(), 0);
                base.short_gaps[k] = 0;
                for (std::size_t q = 1; q < timelines[k].size(); ++q) {
                    if (gap_flyable(timelines[k][q - 1], timelines[k][q], steering)) continue;
                    base.short_gap[k][q] = 1;
                    ++base.short_gaps[k];
                }
            }
            ++search.placements_version;
            for (std::size_t w : search.walked) search.walks[w] = Search::Walk{};
            search.walked.clear();
            moves.resize(count, 0);
            fits_room.resize(count);
            fits_key.resize(count);
            std::erase_if(fits_rows, [&](std::size_t p) {
                if (fits_key[p] == room_key(p)) return false;
                fits_room[p].clear();
                return true;
            });
            stays.assign(count, 0);
            placed_by_plain.resize(search.plain_count);
            for (std::vector<std::size_t>& placed : placed_by_plain) placed.clear();
            by_from.clear();
            for (std::size_t p = 0; p < count; ++p) {
                const std::size_t item = search.placements[p].item;
                placed_by_plain[search.plain_of_look[search.look_of_item[item]]].push_back(p);
                if (search.items[item].task.earliest_start) by_from.push_back(p);
            }
            // Ties in any order: the pass reads the looks of a range of starts together.
            std::sort(by_from.begin(), by_from.end(), [&](std::size_t a, std::size_t b) {
                return *search.items[search.placements[a].item].task.earliest_start <
                       *search.items[search.placements[b].item].task.earliest_start;
            });
            stale = false;
        }

        auto accept = [&](std::size_t moved, const SlotChoice& slot) {
            ++moves[moved];
            search.placements[moved] = {search.placements[moved].item, slot.sensor, slot.start, slot.end};
            search.entries[moved] = search.entry_for(search.placements[moved].item, slot.sensor, slot.start, slot.end);
        };
        auto place_candidate = [&](const SlotChoice& slot) {
            std::fill(search.unchanged_slots.begin(), search.unchanged_slots.end(), std::nullopt);
            search.placements.push_back({c, slot.sensor, slot.start, slot.end});
            search.entries.push_back(search.entry_for(c, slot.sensor, slot.start, slot.end));
            remove_unplaced(search, c);
            improved = true;
            stale = true;
        };
        // A trial costs a step and the looks of the timelines it changes.
        auto trial_cost = [&](std::size_t first, std::size_t second) {
            const std::size_t k = search.timeline_of_sensor[search.placements[first].sensor];
            std::uint64_t steps = 1 + timelines[k].size();
            if (second != kNone) {
                const std::size_t l = search.timeline_of_sensor[search.placements[second].sensor];
                if (l != k) steps += timelines[l].size();
            }
            return steps;
        };

        if (auto slot = earliest_slot(search, c, overlay)) {
            place_candidate(*slot);
            continue;
        }
        // Whether c can use a timeline at all, and whether it fits in the room each placement
        // would leave: a move can only place c where it takes a look out.
        std::vector<bool> usable_timeline(timeline_count, false);
        // The one sensor of each timeline c can use (kNone: none, or more than one).
        std::vector<std::size_t> lone_sensor(timeline_count, kNone);
        for (std::size_t s = 0; s < search.roster.size(); ++s) {
            if (!usable(search, c, s)) continue;
            const std::size_t k = search.timeline_of_sensor[s];
            lone_sensor[k] = usable_timeline[k] ? kNone : s;
            usable_timeline[k] = true;
        }
        // The rooms of single looks, and of two neighbouring looks (marked on the first), that c's
        // windows could use; only those are tested.
        room.assign(count, 0);
        pair_room.assign(count, 0);
        single_slot.assign(count, std::nullopt);
        rooms.clear();
        pair_marked.clear();
        for (std::size_t k = 0; k < timeline_count; ++k) {
            if (!usable_timeline[k]) continue;
            room_positions(search, c, k, timelines[k], ordered[k], 0, found);
            for (std::size_t q : found) {
                if (!search.spend(1)) return improved;
                if (fits_in_room(search, c, k, timelines[k], q, q)) rooms.push_back(placed_on[k][q]);
            }
            room_positions(search, c, k, timelines[k], ordered[k], 1, found);
            for (std::size_t q : found) {
                pair_room[placed_on[k][q]] = 1;
                pair_marked.push_back(placed_on[k][q]);
            }
        }
        std::sort(rooms.begin(), rooms.end());
        for (std::size_t p : rooms) room[p] = 1;
        auto trial_entry = [&](std::size_t item, const SlotChoice& slot) {
            return search.entry_for(item, slot.sensor, slot.start, slot.end);
        };
        // Whether the look of item t fits in the room placement p leaves. The test starts no
        // earlier than the end of the look before the room, so an earliest start by then changes
        // nothing: such looks share the answer of their plain look.
        auto fits_room_of = [&](std::size_t t, std::size_t p) {
            std::vector<std::int8_t>& row = fits_room[p];
            if (row.empty()) {
                row.assign(search.look_count + search.plain_count, 0);
                fits_rows.push_back(p);
                fits_key[p] = room_key(p);
            }
            const std::size_t k = search.timeline_of_sensor[search.placements[p].sensor];
            const auto& from = search.items[t].task.earliest_start;
            const bool plain = position[p] > 0 && (!from || !(timelines[k][position[p] - 1].end < *from));
            const std::size_t look = search.look_of_item[t];
            std::int8_t& known = row[plain ? search.look_count + search.plain_of_look[look] : look];
            if (known == 0) {
                bool usable_k = false;
                for (std::size_t s = 0; s < search.roster.size() && !usable_k; ++s) {
                    usable_k = search.timeline_of_sensor[s] == k && usable(search, t, s);
                }
                known = usable_k && fits_in_room(search, t, k, timelines[k], position[p], position[p]) ? 1 : 2;
            }
            return known == 1;
        };
        // The slot c takes when the looks a and b of one timeline are both taken out, where the
        // single move of a tells it: there c's walk, on the one sensor of the timeline it can use,
        // found its slot with steps that end by the ends of the windows walked before and, in its
        // own window, by the slot's end. With repointing a walk that ends on a start it bracketed
        // (creeping up on a turning line of sight) tried starts past the slot, up to the reach the
        // walk tells (unknown: the window counts whole); the tries of a bracket that does not end
        // the walk end before the next step does. A step reads the looks starting before its end
        // and the first one starting after; where the look before b starts (and is busy) past
        // every such end, no step read b, and on the timeline in order without b each step reads
        // what it read with it: c walks the same way to the same slot.
        auto known_pair_slot = [&](std::size_t a, std::size_t b) -> std::optional<SlotChoice> {
            const std::optional<SlotChoice>& slot = single_slot[a];
            const std::size_t k = search.timeline_of_sensor[search.placements[a].sensor];
            if (!slot || !ordered[k] || lone_sensor[k] != slot->sensor || position[b] == 0 ||
                position[b] - 1 == position[a]) {
                return std::nullopt;
            }
            const CandidateRow& row = search.built_row(c, slot->sensor);
            const std::span<const SensorAccess> windows = row.windows;
            std::size_t last = 0;  // past the last window that holds the slot
            for (std::size_t w = 0; w < windows.size(); ++w) {
                if (!(slot->start < windows[w].start_epoch) && !(windows[w].end_epoch < slot->end)) last = w + 1;
            }
            const auto& steering = search.roster[slot->sensor].sensor->steering_constraints;
            const bool repoints = slot_rule::walks_with_repointing(Repointing{row.sight, &steering});
            const std::size_t whole = (repoints && !slot->reach) || last == 0 ? last : last - 1;  // counted whole
            ModifiedJulianDate reach = repoints && slot->reach ? std::max(slot->end, *slot->reach) : slot->end;
            for (std::size_t w = 0; w < whole; ++w) reach = std::max(reach, windows[w].end_epoch);
            const TimelineEntry& fence = timelines[k][position[b] - 1];
            if (fence.start < reach || fence.busy_from < reach) return std::nullopt;
            return slot;
        };
        // Whether placement p, taken out alone, finds its own slot again as its earliest.
        auto stays_put = [&](std::size_t p) {
            if (stays[p] == 0) {
                const PlacedLook& at = search.placements[p];
                overlay.rebuild(search.timeline_of_sensor[at.sensor], position[p], kNone);
                const auto slot = earliest_slot(search, at.item, overlay);
                overlay.reset();
                stays[p] = slot && same_slot(*slot, at) ? 1 : 2;
            }
            return stays[p] == 1;
        };

        bool placed = false;
        // Only a look whose room holds c can make way for it alone.
        for (std::size_t b : rooms) {
            core::poll_interrupt();
            if (!search.spend(trial_cost(b, kNone))) return improved;
            const std::size_t kb = search.timeline_of_sensor[search.placements[b].sensor];
            overlay.rebuild(kb, position[b], kNone);
            auto slot_c = earliest_slot(search, c, overlay, true);
            if (slot_c) {
                single_slot[b] = slot_c;
                overlay.commit(search.timeline_of_sensor[slot_c->sensor], trial_entry(c, *slot_c));
                auto slot_b = earliest_slot(search, search.placements[b].item, overlay);
                if (slot_b) {
                    overlay.commit(search.timeline_of_sensor[slot_b->sensor],
                                   trial_entry(search.placements[b].item, *slot_b));
                    if (overlay_flyable(search, overlay)) {
                        accept(b, *slot_b);
                        place_candidate(*slot_c);
                        placed = true;
                    }
                }
            }
            overlay.reset();
            if (placed) break;
        }
        // A visit of the pair (i, j): its step, then the trial where the pair can help c.
        enum class Visit { Next, Placed, Spent };
        auto visit = [&](std::size_t i, std::size_t j) {
            core::poll_interrupt();
            if (!search.spend(1)) return Visit::Spent;
            const std::size_t ki = search.timeline_of_sensor[search.placements[i].sensor];
            const bool room_i = room[i] == 1;
            const std::size_t kj = search.timeline_of_sensor[search.placements[j].sensor];
            // c needs the room one of the two leaves, or the one two neighbouring looks leave.
            const bool neighbours = ki == kj && (position[i] + 1 == position[j] || position[j] + 1 == position[i]);
            const bool room_j = room[j] == 1;
            if (!room_i && !room_j) {
                if (!neighbours || !usable_timeline[ki] ||
                    !fits_in_room(search, c, ki, timelines[ki], std::min(position[i], position[j]),
                                  std::max(position[i], position[j]))) {
                    return Visit::Next;
                }
            } else if (room_i != room_j && !neighbours) {
                // c then takes the slot its move of the one look gave it, where that look found no
                // other place (its move failed); so the look i has to go where j leaves room.
                if (!fits_room_of(search.placements[i].item, j)) return Visit::Next;
            }
            if (!search.spend(trial_cost(i, j))) return Visit::Spent;
            // A pair whose look i has no room for c, ends before the look before j starts, and
            // taken out alone finds its own slot again, where the single move of j put c past
            // that look's start: c finds nothing in the room i leaves and takes that slot again;
            // the timelines then differ from those with i alone taken out only past the look
            // before j, which holds back every step of i's walk up to its own slot, so i goes
            // back there; and the trial timelines hold the looks the single move of j held once
            // c was in, where j found no place or left a gap too short: the pair fails.
            const PlacedLook& at_i = search.placements[i];
            const TimelineEntry* fence = position[j] > 0 ? &timelines[kj][position[j] - 1] : nullptr;
            if (!room_i && single_slot[j] && fence != nullptr && fence->start > at_i.end &&
                single_slot[j]->start > fence->start && stays_put(i)) {
                return Visit::Next;
            }
            if (kj == ki) {
                overlay.rebuild(ki, position[i], position[j]);
            } else {
                overlay.rebuild(ki, position[i], kNone);
                overlay.rebuild(kj, position[j], kNone);
            }
            std::optional<SlotChoice> slot_c;
            if (kj == ki) slot_c = known_pair_slot(i, j);
            if (kj == ki && !slot_c) slot_c = known_pair_slot(j, i);
            if (!slot_c) slot_c = earliest_slot(search, c, overlay, true);
            if (slot_c) {
                overlay.commit(search.timeline_of_sensor[slot_c->sensor], trial_entry(c, *slot_c));
                const std::size_t item_i = search.placements[i].item;
                auto slot_i = earliest_slot(search, item_i, overlay);
                // Where c took the slot the single move of j gave it and i went back to its
                // own, the trial timelines hold the looks that move's held once c was in: j
                // finds what it found there, and the pair fails as that move did.
                if (slot_i && single_slot[j] && same_slot(*single_slot[j], *slot_c) && same_slot(*slot_i, at_i)) {
                    slot_i.reset();
                }
                if (slot_i) {
                    overlay.commit(search.timeline_of_sensor[slot_i->sensor], trial_entry(item_i, *slot_i));
                    const std::size_t item_j = search.placements[j].item;
                    auto slot_j = earliest_slot(search, item_j, overlay);
                    if (slot_j) {
                        overlay.commit(search.timeline_of_sensor[slot_j->sensor], trial_entry(item_j, *slot_j));
                        if (overlay_flyable(search, overlay)) {
                            accept(i, *slot_i);
                            accept(j, *slot_j);
                            place_candidate(*slot_c);
                            placed = true;
                        }
                    }
                }
            }
            overlay.reset();
            return placed ? Visit::Placed : Visit::Next;
        };
        // The rooms of c with what a pair visit reads of them: their timeline, position, and the
        // end of the look before and the start of the look after (where there are such looks).
        struct RoomSide {
            std::size_t timeline = 0;
            std::size_t position = 0;
            const ModifiedJulianDate* before_end = nullptr;
            const ModifiedJulianDate* after_start = nullptr;
        };
        std::vector<RoomSide> room_sides(rooms.size());
        for (std::size_t r = 0; r < rooms.size(); ++r) {
            const std::size_t p = rooms[r];
            const std::size_t k = search.timeline_of_sensor[search.placements[p].sensor];
            room_sides[r] = {k, position[p], position[p] > 0 ? &timelines[k][position[p] - 1].end : nullptr,
                             position[p] + 1 < timelines[k].size() ? &timelines[k][position[p] + 1].start : nullptr};
        }
        // The first looks that may visit a pair: all before `dense_below`, and those in `firsts`;
        // every other one steps over every room past it, and is only charged for that. A first
        // look without a room of its own and without a partner its neighbours bring visits a room
        // past it only where cannot_help (below) is false, which is asked here of the rows of
        // fits_room as they stand. The pass writes only the answers of looks it had not tested
        // (and makes rows only for rooms without one, which count whole here), so a pair that
        // cannot help now cannot later either: the looks kept hold every one with a visit.
        const std::size_t dense_below = [&] {
            ++firsts_round;
            in_firsts.resize(count, 0);
            firsts.clear();
            const auto add = [&](std::size_t p) {
                if (in_firsts[p] == firsts_round) return;
                in_firsts[p] = firsts_round;
                firsts.push_back(p);
            };
            // The rooms themselves, and the looks a marked pair brings as a partner.
            for (std::size_t p : rooms) add(p);
            for (std::size_t p : pair_marked) {
                add(p);
                const std::size_t k = search.timeline_of_sensor[search.placements[p].sensor];
                if (position[p] + 1 < placed_on[k].size()) add(placed_on[k][position[p] + 1]);
            }
            std::size_t dense = 0;
            for (std::size_t r = 0; r < rooms.size(); ++r) {
                const RoomSide& side = room_sides[r];
                const std::size_t limit = rooms[r];  // the first looks this room is past
                const std::vector<std::int8_t>& known = fits_room[limit];
                if (side.before_end == nullptr || known.empty()) {
                    dense = std::max(dense, limit);
                    continue;
                }
                const std::vector<std::size_t>& line = placed_on[side.timeline];
                if (side.position > 0 && line[side.position - 1] < limit) add(line[side.position - 1]);
                if (side.position + 1 < line.size() && line[side.position + 1] < limit) add(line[side.position + 1]);
                // Looks that may start only after the look before the room ends, and no later than
                // the look after it starts.
                const auto from_of = [&](std::size_t p) -> const ModifiedJulianDate& {
                    return *search.items[search.placements[p].item].task.earliest_start;
                };
                auto q = std::partition_point(by_from.begin(), by_from.end(),
                                              [&](std::size_t p) { return !(*side.before_end < from_of(p)); });
                for (; q != by_from.end() && (side.after_start == nullptr || !(*side.after_start < from_of(*q)));
                     ++q) {
                    if (*q < limit) add(*q);
                }
                // Looks whose plain look's answer in the room's row is not "no".
                for (std::size_t plain = 0; plain < search.plain_count; ++plain) {
                    if (known[search.look_count + plain] == 2) continue;
                    for (std::size_t p : placed_by_plain[plain]) {
                        if (p >= limit) break;
                        add(p);
                    }
                }
            }
            std::sort(firsts.begin(), firsts.end());
            return dense;
        }();
        // The steps of the first looks a..b - 1 stepping over every room past them.
        const auto rooms_past = [&](std::size_t a, std::size_t b) {
            std::uint64_t steps = 0;
            for (std::size_t p : rooms) {
                if (p > a) steps += std::min(p, b) - a;
            }
            return steps;
        };
        std::size_t next_first = 0;  // in firsts
        std::uint64_t pending = 0;   // steps of first looks stepped over, not yet charged
        std::size_t first_room = 0;  // the first room past i
        for (std::size_t i = 0; i < count && !placed; ++i) {
            if (i >= dense_below) {
                while (next_first < firsts.size() && firsts[next_first] < i) ++next_first;
                const std::size_t to = next_first < firsts.size() ? firsts[next_first] : count;
                pending += rooms_past(i, to);
                i = to;
                if (i == count) break;
            }
            // Charged before the next visit, as each would have been on its own: the budget runs
            // out on the same visit.
            if (!search.spend_each(pending)) return improved;
            pending = 0;
            const std::size_t ki = search.timeline_of_sensor[search.placements[i].sensor];
            const bool room_i = room[i] == 1;
            while (first_room < rooms.size() && rooms[first_room] <= i) ++first_room;
            // A look without a room of its own whose neighbours bring no partner beyond the rooms
            // goes with the rooms past it alone. Most of those pairs cannot help c: i cannot go
            // where j leaves room, which the room's row of fits_room tells, or a bound shows. They
            // are stepped over in bulk, each still charged its step, so the budget runs out on the
            // same visit.
            if (!room_i) {
                const std::size_t before_i = position[i] - 1;
                const std::size_t after_i = position[i] + 1;
                const auto brings = [&](std::size_t n, bool marked) { return marked && n > i && room[n] != 1; };
                const bool extra =
                    (before_i < placed_on[ki].size() &&
                     brings(placed_on[ki][before_i], pair_room[placed_on[ki][before_i]] == 1)) ||
                    (after_i < placed_on[ki].size() && brings(placed_on[ki][after_i], pair_room[i] == 1));
                if (!extra) {
                    const std::size_t item_i = search.placements[i].item;
                    const std::size_t plain_key = search.look_count + search.plain_of_look[search.look_of_item[item_i]];
                    const std::optional<ModifiedJulianDate>& from = search.items[item_i].task.earliest_start;
                    // Whether the pair (i, rooms[r]) cannot help c: they are not neighbours, and i
                    // is known not to fit where rooms[r] leaves room (its plain look's answer in the
                    // room's row of fits_room, where that is i's answer), or that room ends before i
                    // may start (no look is shorter than nothing, so no window holds i there).
                    const auto cannot_help = [&](std::size_t r) {
                        const RoomSide& side = room_sides[r];
                        if (side.timeline == ki &&
                            (side.position + 1 == position[i] || position[i] + 1 == side.position)) {
                            return false;
                        }
                        if (side.before_end == nullptr) return false;
                        if (!from || !(*side.before_end < *from)) {
                            const std::vector<std::int8_t>& known = fits_room[rooms[r]];
                            return !known.empty() && known[plain_key] == 2;
                        }
                        return side.after_start != nullptr && *side.after_start < *from;
                    };
                    std::uint64_t skipped = 0;
                    core::poll_interrupt();
                    for (std::size_t r = first_room; r < rooms.size(); ++r) {
                        if (cannot_help(r)) {
                            ++skipped;
                            continue;
                        }
                        if (!search.spend_each(skipped)) return improved;
                        skipped = 0;
                        const Visit outcome = visit(i, rooms[r]);
                        if (outcome == Visit::Spent) return improved;
                        if (outcome == Visit::Placed) break;
                    }
                    if (!placed && !search.spend_each(skipped)) return improved;
                    continue;
                }
            }
            // A pair needs the room of one of its looks, or is two neighbouring looks: without a
            // room of its own, i goes only with the looks that have one and with its neighbours.
            // With a room of its own, i also goes with the looks whose room its own item's windows
            // could use (where it has to go when c takes its room).
            partners.assign(std::upper_bound(rooms.begin(), rooms.end(), i), rooms.end());
            const std::size_t before = position[i] - 1;
            const std::size_t after = position[i] + 1;
            if (before < placed_on[ki].size() && (room_i || pair_room[placed_on[ki][before]] == 1)) {
                partners.push_back(placed_on[ki][before]);
            }
            if (after < placed_on[ki].size() && (room_i || pair_room[i] == 1)) partners.push_back(placed_on[ki][after]);
            if (room_i) {
                const std::size_t item_i = search.placements[i].item;
                for (std::size_t k = 0; k < timeline_count; ++k) {
                    room_positions(search, item_i, k, timelines[k], ordered[k], 0, found);
                    for (std::size_t q : found) partners.push_back(placed_on[k][q]);
                }
            }
            std::sort(partners.begin(), partners.end());
            partners.erase(std::unique(partners.begin(), partners.end()), partners.end());
            partners.erase(partners.begin(), std::upper_bound(partners.begin(), partners.end(), i));
            for (std::size_t j : partners) {
                const Visit outcome = visit(i, j);
                if (outcome == Visit::Spent) return improved;
                if (outcome == Visit::Placed) break;
            }
        }
        if (!placed && !search.spend_each(pending)) return improved;
        if (!placed) failed[search.look_of_item[c]] = true;
    }
    return improved;
}

}  // namespace

std::uint64_t local_search_budget(std::size_t item_count) {
    return kWorkBase + kWorkPerItem * static_cast<std::uint64_t>(item_count);
}

bool refine(const SchedulingState& state, std::span<const RosterEntry> roster, std::span<const WorkItem> items,
            std::vector<ScheduledSensorTask>& scheduled, std::vector<UnscheduledSensorTask>& unscheduled) {
    const std::uint32_t cap = state.options.local_search_pass_cap;
    if (cap == 0) return false;
    Search search{state, roster, items, {}, {}, std::vector<std::string>(items.size()),
                  std::vector<bool>(items.size(), false), {}, 0, {}, {}, {}, {}, {}, {}};
    // Items are grouped by the look they ask for: a bucket per key without priority, weight and
    // positions, and earliest start (cadence occurrences differ by that alone), and within it the
    // looks same_look tells apart.
    std::unordered_map<std::size_t, std::vector<std::size_t>> looks_by_hash;  // first item of each look
    std::unordered_map<std::size_t, std::vector<std::size_t>> plain_by_hash;  // first item of each plain look
    search.look_of_item.resize(items.size());
    // Each set-up pass below runs over every item, together most of a second for a day of 10 s
    // cadences (95,040 looks): each polls for a request to stop, which leaves before anything the
    // caller holds is touched.
    for (std::size_t t = 0; t < items.size(); ++t) {
        core::poll_interrupt();
        DemandKey key = DemandKey::of_task(items[t].task);
        key.priority = 0;
        key.weight_bits = 0;
        key.request_index = std::nullopt;
        key.occurrence_index = std::nullopt;
        const std::uint64_t plain_hash = DemandKeyHash{}(key);
        std::uint64_t hash = plain_hash;
        if (const auto& from = items[t].task.earliest_start) {
            hash ^= PairKeyHash{}(static_cast<std::uint64_t>(from->days) * 0x9e3779b97f4a7c15ULL ^
                                  static_cast<std::uint64_t>(from->nanoseconds));
        }
        std::vector<std::size_t>& bucket = looks_by_hash[hash];
        const auto same = std::find_if(bucket.begin(), bucket.end(),
                                       [&](std::size_t u) { return same_look(items[u].task, items[t].task); });
        if (same != bucket.end()) {
            search.look_of_item[t] = search.look_of_item[*same];
        } else {
            bucket.push_back(t);
            search.look_of_item[t] = search.look_count++;
            std::vector<std::size_t>& plain = plain_by_hash[plain_hash];
            const auto like = std::find_if(plain.begin(), plain.end(), [&](std::size_t u) {
                return same_look(items[u].task, items[t].task, false);
            });
            if (like != plain.end()) {
                search.plain_of_look.push_back(search.plain_of_look[search.look_of_item[*like]]);
            } else {
                plain.push_back(t);
                search.plain_of_look.push_back(search.plain_count++);
            }
        }
    }
    search.rows.resize(search.look_count);
    search.unchanged_slots.assign(search.look_count * roster.size(), std::nullopt);
    search.walks.resize(search.look_count * roster.size());
    search.budget = state.local_search_budget.value_or(local_search_budget(items.size()));
    // A row of chains per item or more, between 2^8 and 2^12 rows.
    unsigned rows_log2 = 8;
    while (rows_log2 < 12 && (std::size_t{1} << rows_log2) < items.size()) ++rows_log2;
    search.creeps = slot_rule::CreepMemo(rows_log2);

    TextMap<std::size_t> sensor_positions;
    for (std::size_t r = 0; r < roster.size(); ++r) sensor_positions.emplace(roster[r].sensor->id, r);
    for (std::size_t r = 0; r < roster.size(); ++r) {
        const std::size_t first = sensor_positions.find(roster[r].sensor->id)->second;
        if (first == r) {
            search.timeline_of_sensor.push_back(search.first_sensor_of_timeline.size());
            search.first_sensor_of_timeline.push_back(r);
        } else {
            search.timeline_of_sensor.push_back(search.timeline_of_sensor[first]);
        }
    }
    // Observations are paired with the work items whose whole demand they carry (cadence
    // occurrences and request positions included), so a look keeps the occurrence it was placed for.
    // The queues by demand serve the set-up alone and are let go before the search, so a search
    // stopped midway does not free them on its way out. A key's queue is its positions in order,
    // read from the front by a cursor: one allocation a key, where a deque made two.
    {
        struct Queue {
            std::vector<std::size_t> positions;
            std::size_t front = 0;
            [[nodiscard]] bool empty() const noexcept { return front == positions.size(); }
            std::size_t take() noexcept { return positions[front++]; }
        };
        std::unordered_map<DemandKey, Queue, DemandKeyHash> by_demand;
        for (std::size_t t = 0; t < items.size(); ++t) {
            core::poll_interrupt();
            by_demand[DemandKey::of_task(items[t].task)].positions.push_back(t);
        }
        std::vector<bool> placed(items.size(), false);
        for (const ScheduledSensorTask& look : scheduled) {
            core::poll_interrupt();
            auto sensor = sensor_positions.find(look.sensor.id);
            if (sensor == sensor_positions.end()) {
                throw std::logic_error(
                    "internal error: entered unreachable code: reconstruction invariant: a scheduled observation "
                    "runs on a network sensor");
            }
            auto queue = by_demand.find(DemandKey::of_task(look.task));
            if (queue == by_demand.end() || queue->second.empty()) {
                throw std::logic_error(
                    "internal error: entered unreachable code: reconstruction invariant: a scheduled observation "
                    "matches an expanded demand task");
            }
            const std::size_t item = queue->second.take();
            placed[item] = true;
            search.placements.push_back({item, sensor->second, look.start, look.end});
            search.entries.push_back(search.entry_for(item, sensor->second, look.start, look.end));
        }
        by_demand.clear();
        std::unordered_map<DemandKey, Queue, DemandKeyHash> unscheduled_by_demand;
        for (std::size_t u = 0; u < unscheduled.size(); ++u) {
            core::poll_interrupt();
            unscheduled_by_demand[DemandKey::of_task(unscheduled[u].task)].positions.push_back(u);
        }
        for (std::size_t t = 0; t < items.size(); ++t) {
            core::poll_interrupt();
            if (placed[t]) continue;
            search.unplaced.push_back(t);
            auto queue = unscheduled_by_demand.find(DemandKey::of_task(items[t].task));
            if (queue != unscheduled_by_demand.end() && !queue->second.empty()) {
                search.reasons[t] = unscheduled[queue->second.take()].reason;
            } else {
                search.reasons[t] = std::string(kNoAccessWindow);
            }
        }
    }
    for (std::size_t t = 0; t < items.size(); ++t) {
        core::poll_interrupt();
        for (std::size_t r = 0; r < roster.size(); ++r) {
            if (usable(search, t, r)) {
                search.has_access[t] = true;
                break;
            }
        }
    }

    bool improved = false;
    for (std::uint32_t pass = 0; pass < cap; ++pass) {
        const bool placed = improve_schedule(search, state.options.hard_band_cutoff);
        improved = improved || placed;
        if (!placed || search.truncated) break;
    }
    if (!improved) return search.truncated;

    std::vector<std::pair<std::size_t, ScheduledSensorTask>> entries;
    entries.reserve(search.placements.size());
    for (const PlacedLook& look : search.placements) {
        const RosterEntry& entry = roster[look.sensor];
        entries.emplace_back(look.sensor, ScheduledSensorTask{items[look.item].task, *entry.sensor,
                                                              roster_platform(entry), look.start, look.end,
                                                              SensorTaskProvenance::Goal});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return std::tie(a.first, a.second.start) < std::tie(b.first, b.second.start);
    });
    scheduled.clear();
    for (auto& entry : entries) scheduled.push_back(std::move(entry.second));
    unscheduled.clear();
    for (std::size_t t : search.unplaced) unscheduled.push_back({items[t].task, search.reasons[t]});
    return search.truncated;
}

}  // namespace velunor::events::sensor_schedule
