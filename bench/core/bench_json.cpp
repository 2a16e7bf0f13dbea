// Cost of writing and reading the JSON forms of a vector and of a state-sized record with the
// compact writer and the pull reader, the way the ephemeris and event documents use them. The
// tree-building parse is the baseline a reader that first builds a document tree would pay.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "core/json_reader.hpp"
#include "core/json_writer.hpp"

namespace {
namespace bench_json {

using namespace velunor::core;
using velunor::Err;
using Vec = std::array<double, 3>;

// Times a compact writer and a pull reader on one fixed record, next to a parser that builds a
// whole tree. The write helpers also produce the text that the read benchmarks parse, so the key
// names in write_state and read_state must change together: a key the reader does not know is
// skipped without an error. Both vector and state helpers append to a caller's string, which lets
// them nest and lets the loops reuse one buffer.
struct State {
    std::int64_t days;
    std::int64_t nanoseconds;
    ReferenceFrame frame;
    Vec position;
    std::optional<Vec> velocity;
    std::optional<Vec> acceleration;
};

// The nanoseconds are 12:00:00.123456789 into the day. Velocity is set and acceleration is not, so
// both cases of an optional field are written.
const State kState{60000, 43'200'123'456'789, ReferenceFrame::TEME,
                   {-4400.594, 1932.870, 4760.712}, Vec{-5.976, -1.578, -4.851}, std::nullopt};

// Appends an object whose `inner` field is an array of three numbers. The array is closed before
// the object, since both write to the same string.
void write_vector(std::string& out, const Vec& v) {
    JsonCompound object = JsonCompound::object(out);
    JsonCompound inner = begin_json_array_field(object, "inner");
    for (double x : v) write_json_f64_element(inner, x);
    inner.end();
    object.end();
}

void write_state(std::string& out, const State& s) {
    JsonCompound state = JsonCompound::object(out);
    JsonCompound epoch = begin_json_object_field(state, "epoch");
    write_json_i64_field(epoch, "days", s.days);
    write_json_i64_field(epoch, "nanoseconds", s.nanoseconds);
    write_json_string_field(epoch, "time_system", "UTC");
    // The epoch must be closed here, or the fields that follow would land inside it.
    epoch.end();
    write_json_frame_field(state, "reference_frame", s.frame);
    // Only the key goes through `state`; write_vector then appends the value straight to the same
    // string, so nothing may be written between these two calls.
    write_json_key(state, "position");
    write_vector(out, s.position);
    // write_vector is handed over as the callback for a value that is present, so its signature
    // has to fit this helper.
    write_json_optional_field(state, "velocity", s.velocity, write_vector);
    write_json_optional_field(state, "acceleration", s.acceleration, write_vector);
    state.end();
}

// Takes the keys in whatever order they come and returns at the first error. A missing key leaves
// its field zero or empty from `State s{}`, and a repeated key overwrites the earlier value.
JsonResult<State> read_state(JsonReader& r) {
    State s{};
    if (auto open = r.enter_object("struct CartesianState"); !open) return Err(open.error());
    for (;;) {
        auto key = r.next_key();
        if (!key) return Err(key.error());
        // The key has two layers: the outer one holds an error or a result, and an empty inner one
        // marks the end of the object.
        if (!*key) return s;
        const std::string_view name = **key;
        if (name == "epoch") {
            if (auto open = r.enter_object("struct RawModifiedJulianDate"); !open) return Err(open.error());
            for (;;) {
                auto field = r.next_key();
                if (!field) return Err(field.error());
                // Ends the epoch object only; the outer loop goes on with the next field of the
                // state.
                if (!*field) break;
                // `time_system` is not stored and takes the skip branch, which still has to
                // consume the value before the next key can be read.
                if (**field == "days" || **field == "nanoseconds") {
                    std::int64_t& target = **field == "days" ? s.days : s.nanoseconds;
                    auto value = r.read_i64();
                    if (!value) return Err(value.error());
                    target = *value;
                } else if (auto skipped = r.skip_value(); !skipped) {
                    return Err(skipped.error());
                }
            }
        } else if (name == "reference_frame") {
            auto text = r.read_string();
            if (!text) return Err(text.error());
            s.frame = *text == "TEME" ? ReferenceFrame::TEME : ReferenceFrame::ITRF;
        } else if (name == "position" || name == "velocity" || name == "acceleration") {
            // Peeking does not consume the value, so a null must still be read before moving on. A
            // null velocity or acceleration leaves the optional as it was, while a null position
            // is passed on to the vector reader.
            auto kind = r.peek_value();
            if (!kind) return Err(kind.error());
            if (*kind == JsonValueKind::Null && name != "position") {
                if (auto null = r.read_null(); !null) return Err(null.error());
                continue;
            }
            auto v = read_json_vector3(r);
            if (!v) return Err(v.error());
            if (name == "position") {
                s.position = *v;
            } else if (name == "velocity") {
                s.velocity = *v;
            } else {
                s.acceleration = *v;
            }
        } else if (auto skipped = r.skip_value(); !skipped) {
            return Err(skipped.error());
        }
    }
}

void BM_WriteVector(benchmark::State& state) {
    std::string out;
    for (auto _ : state) {
        // Clearing inside the loop keeps the text at one vector; the string normally holds on to
        // its capacity, so later passes need no allocation.
        out.clear();
        write_vector(out, kState.position);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_ReadVector(benchmark::State& state) {
    std::string text;
    // The text is made once outside the loop, so only reading is timed.
    write_vector(text, kState.position);
    for (auto _ : state) {
        auto v = read_json_document(text, read_json_vector3);
        benchmark::DoNotOptimize(v);
    }
}

void BM_WriteState(benchmark::State& state) {
    std::string out;
    for (auto _ : state) {
        out.clear();
        write_state(out, kState);
        benchmark::DoNotOptimize(out.data());
    }
    // After the loop `out` holds the record of the last pass alone, so its size times the
    // iterations is the total written.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}

void BM_ReadState(benchmark::State& state) {
    std::string text;
    write_state(text, kState);
    for (auto _ : state) {
        auto s = read_json_document(text, read_state);
        // Reports a mismatch between writer and reader, which would otherwise be timed as a quick
        // failure. It checks that the text was read, not that the values agree.
        if (!s) state.SkipWithError("state did not read back");
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Parses the same text as BM_ReadState, so their byte rates compare directly, but stops at the
// tree and fills no State.
void BM_ParseStateTreeBaseline(benchmark::State& state) {
    std::string text;
    write_state(text, kState);
    for (auto _ : state) {
        auto tree = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(tree);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}


// The shared `json/` prefix lets one benchmark filter select the whole group.
BENCHMARK(BM_WriteVector)->Name("json/write_vector");
BENCHMARK(BM_ReadVector)->Name("json/read_vector");
BENCHMARK(BM_WriteState)->Name("json/write_state");
BENCHMARK(BM_ReadState)->Name("json/read_state");
BENCHMARK(BM_ParseStateTreeBaseline)->Name("json/parse_state_tree_baseline");

}  // namespace bench_json
}  // namespace
