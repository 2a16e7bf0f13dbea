// The table of the library's Python classes (class_table.def) as constant data: name, submodule,
// module text, mutability, slot set, constructor line and class attributes of every class, plus
// the submodules' __all__ layouts and the method signature lines that need spelling out.
//
// A class's ClassInfo takes its name, module text and mutability from its row (class_info.hpp), so
// the table is the one place that states them.
//
// Plain constexpr data with no Python dependency: cheap to include from the binding layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velunor::bindings::class_table {

// Special-method slots, one bit each. SETITEM stands for __setitem__ and __delitem__ (one slot).
enum Slot : std::uint16_t {
    kNew = 1u << 0,
    kRepr = 1u << 1,
    kStr = 1u << 2,
    kRichCompare = 1u << 3,
    kHash = 1u << 4,
    kLen = 1u << 5,
    kGetItem = 1u << 6,
    kSetItem = 1u << 7,
    kContains = 1u << 8,
    kIter = 1u << 9,
    kAdd = 1u << 10,
    kSub = 1u << 11,
    kNeg = 1u << 12,
    kFloat = 1u << 13,
};

struct SlotName {
    std::string_view word;
    Slot slot;
};

// The spelling of each slot in the table, in the order the table writes them.
inline constexpr SlotName kSlotNames[] = {
    {"NEW", kNew},
    {"REPR", kRepr},
    {"STR", kStr},
    {"RICHCMP", kRichCompare},
    {"HASH", kHash},
    {"LEN", kLen},
    {"GETITEM", kGetItem},
    {"SETITEM", kSetItem},
    {"CONTAINS", kContains},
    {"ITER", kIter},
    {"ADD", kAdd},
    {"SUB", kSub},
    {"NEG", kNeg},
    {"FLOAT", kFloat},
};

// A slot set as the table writes it ("NEW|REPR|STR", or "NONE"). Evaluated while the table is
// built at compile time: an unknown word throws, which turns a typo in the table into a compile
// error rather than a silently missing slot.
constexpr std::uint16_t parse_slots(std::string_view text) {
    if (text == "NONE") return 0;
    std::uint16_t set = 0;
    while (true) {
        const std::size_t bar = text.find('|');
        const std::string_view word = text.substr(0, bar);
        bool known = false;
        for (const SlotName& name : kSlotNames) {
            if (name.word == word) {
                if ((set & name.slot) != 0) throw "slot listed twice in the class table";
                set = static_cast<std::uint16_t>(set | name.slot);
                known = true;
            }
        }
        if (!known) throw "unknown slot word in the class table";
        if (bar == std::string_view::npos) return set;
        text.remove_prefix(bar + 1);
    }
}

constexpr bool parse_mutable(std::string_view text) {
    if (text == "MUTABLE") return true;
    if (text == "FROZEN") return false;
    throw "class state in the class table is neither MUTABLE nor FROZEN";
}

struct ClassRow {
    std::string_view name;
    std::string_view submodule;    // registered into
    std::string_view module_text;  // the type's __module__
    bool is_mutable;
    std::uint16_t slots;
    std::uint16_t record_slots;          // part of `slots` from the record-level item list
    std::string_view constructor_line;   // in full, or empty where it follows from the parameters
    std::string_view class_attributes;   // names separated by single spaces, in storing order

    constexpr bool has(Slot slot) const { return (slots & slot) != 0; }
    constexpr bool constructible() const { return has(kNew); }
};

struct SubmoduleRow {
    std::string_view name;
    std::string_view layout;  // the __all__ layout: "kind:count" runs separated by spaces
};

struct MethodSignatureRow {
    std::string_view class_name;
    std::string_view line;
};

inline constexpr ClassRow kClassTable[] = {
#define VELUNOR_CLASS(name, submodule, module_text, state, slots, record_slots, constructor_line, class_attributes) \
    ClassRow{#name,                                                                                     \
             #submodule,                                                                                \
             module_text,                                                                               \
             parse_mutable(#state),                                                                     \
             parse_slots(#slots),                                                                       \
             parse_slots(#record_slots),                                                                \
             constructor_line,                                                                          \
             class_attributes},
#include "bindings/class_table.def"
};

inline constexpr SubmoduleRow kSubmodules[] = {
#define VELUNOR_SUBMODULE(submodule, layout) SubmoduleRow{#submodule, layout},
#include "bindings/class_table.def"
};

inline constexpr MethodSignatureRow kMethodSignatures[] = {
#define VELUNOR_METHOD_SIGNATURE(class_name, line) MethodSignatureRow{#class_name, line},
#include "bindings/class_table.def"
};

constexpr const ClassRow* find_class_row(std::string_view name) {
    for (const ClassRow& row : kClassTable) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

// The parenthesised parameter part of a row's constructor line ("(alpha=1e-3, ...)"), which is
// what a class binding passes as its constructor's signature; empty when the table gives none.
constexpr std::string_view constructor_parameters(const ClassRow& row) {
    if (row.constructor_line.empty()) return {};
    return row.constructor_line.substr(row.name.size());
}

// The row of a class, by name, while compiling: a name without a row does not compile.
consteval std::size_t row_index(std::string_view name) {
    for (std::size_t i = 0; i < std::size(kClassTable); ++i) {
        if (kClassTable[i].name == name) return i;
    }
    throw "the class has no row in bindings/class_table.def";
}

}  // namespace velunor::bindings::class_table
