// Compile-time checks of the class table's internal consistency. They run once, here, rather than
// in every file that includes the table; the counts and the live modules are checked from Python
// (tests/python/test_class_table.py).
#include "bindings/class_table.hpp"

namespace velunor::bindings::class_table {
namespace {
namespace class_table_local {

// Proves while compiling that the class table, the submodule list and the method signature lines
// agree with one another. Each check walks the rows and returns false at the first mismatch, which
// a static_assert below turns into a build error with its own message. The layout parsers throw
// instead, and a throw during constant evaluation also stops the build. The submodule lookup
// returns the list's size for an unknown name, so a caller must test for that value before using
// the result as an index.
constexpr std::size_t index_of_submodule(std::string_view name) {
    for (std::size_t i = 0; i < std::size(kSubmodules); ++i) {
        if (kSubmodules[i].name == name) return i;
    }
    return std::size(kSubmodules);
}

// Lookup by name relies on this.
constexpr bool names_unique() {
    // Starting j at i + 1 compares each pair once and never a row with itself. Both lookups by
    // name stop at the first match, so a duplicate would make the later row unreachable.
    for (std::size_t i = 0; i < std::size(kClassTable); ++i) {
        for (std::size_t j = i + 1; j < std::size(kClassTable); ++j) {
            if (kClassTable[i].name == kClassTable[j].name) return false;
        }
    }
    return true;
}

// Rows come submodule by submodule, in the builder's order, so the table order is the
// registration order.
constexpr bool rows_follow_submodule_order() {
    std::size_t current = 0;
    for (const ClassRow& row : kClassTable) {
        const std::size_t index = index_of_submodule(row.submodule);
        // An equal index is fine, since a submodule may have several rows. Row indexes 0, 0, 2
        // pass, while 0, 2, 1 fail at the last row because it returns to an earlier submodule.
        if (index == std::size(kSubmodules) || index < current) return false;
        current = index;
    }
    return true;
}

// "velunor.<submodule>", except the UCT pipeline's classes, which report "velunor.uct" from
// inside estimation.
constexpr bool module_texts_follow_submodules() {
    constexpr std::string_view prefix = "velunor.";
    for (const ClassRow& row : kClassTable) {
        if (!row.module_text.starts_with(prefix)) return false;
        // The prefix was tested first, so this cut leaves just the submodule part: "velunor.uct"
        // becomes "uct".
        const std::string_view tail = row.module_text.substr(prefix.size());
        if (tail != row.submodule && !(tail == "uct" && row.submodule == "estimation")) return false;
    }
    return true;
}

// A row's record slots must be a subset of its slots, and a spelled-out constructor line needs a
// class that can be constructed.
constexpr bool slot_columns_agree() {
    for (const ClassRow& row : kClassTable) {
        // Masking with the complement leaves the bits missing from the full set. With slots 0b0011
        // and record slots 0b0110 the result is 0b0100, so the row is refused.
        if ((row.record_slots & ~row.slots) != 0) return false;
        if (!row.constructor_line.empty()) {
            if (!row.constructible()) return false;
            // The name test must come first: constructor_parameters cuts off as many characters as
            // the name has, which yields the parameter list only if the line begins with that
            // name.
            if (!row.constructor_line.starts_with(row.name) || !constructor_parameters(row).starts_with('(') ||
                !constructor_parameters(row).ends_with(')')) {
                return false;
            }
        }
    }
    return true;
}

// Method lines refer to classes by name alone, so a renamed class would otherwise leave its lines
// attached to nothing.
constexpr bool method_rows_name_listed_classes() {
    for (const MethodSignatureRow& method : kMethodSignatures) {
        if (find_class_row(method.class_name) == nullptr) return false;
    }
    return true;
}

// Builds the number digit by digit: "12" gives 1, then 1 * 10 + 2 = 12. Empty text is refused so
// that "classes:" is not read as zero.
constexpr std::size_t parse_count(std::string_view digits) {
    if (digits.empty()) throw "empty count in a submodule layout";
    std::size_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') throw "count in a submodule layout is not a number";
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    return value;
}

// The number of classes a layout announces ("functions:5 classes:7" announces 7).
constexpr std::size_t layout_class_count(std::string_view layout) {
    std::size_t classes = 0;
    while (!layout.empty()) {
        // For the last run find returns npos, and substr then takes all the remaining text. A
        // doubled space produces an empty run, which the missing colon below rejects.
        const std::size_t space = layout.find(' ');
        const std::string_view run = layout.substr(0, space);
        const std::size_t colon = run.find(':');
        if (colon == std::string_view::npos) throw "layout run without a count";
        const std::string_view kind = run.substr(0, colon);
        const std::size_t count = parse_count(run.substr(colon + 1));
        // Other known kinds are parsed for a valid count but not added, so "functions:5 classes:7"
        // yields 7 and not 12.
        if (kind == "classes") {
            classes += count;
        } else if (kind != "functions" && kind != "constants" && kind != "exception") {
            throw "unknown kind in a submodule layout";
        }
        layout = space == std::string_view::npos ? std::string_view{} : layout.substr(space + 1);
    }
    return classes;
}

// A submodule without any class rows passes only if its layout announces no classes.
constexpr bool layouts_match_rows() {
    for (const SubmoduleRow& submodule : kSubmodules) {
        std::size_t rows = 0;
        for (const ClassRow& row : kClassTable) rows += row.submodule == submodule.name ? 1 : 0;
        if (layout_class_count(submodule.layout) != rows) return false;
    }
    return true;
}

// This group covers the table as a whole; the asserts after it pin single rows.
static_assert(names_unique(), "a class name occurs twice in the class table");
static_assert(rows_follow_submodule_order(), "class rows must follow the submodules' order");
static_assert(module_texts_follow_submodules(), "a module text does not match its submodule");
static_assert(slot_columns_agree(), "record slots or constructor line disagree with a slot set");
static_assert(method_rows_name_listed_classes(), "a method signature row names an unknown class");
static_assert(layouts_match_rows(), "a submodule layout announces a different number of classes");

// These samples confirm that the lookups return the expected data. Editing one of these rows in
// the table means updating the expected value here too.
static_assert(kClassTable[row_index("UCTCandidate")].module_text == "velunor.uct");
static_assert(constructor_parameters(*find_class_row("SigmaPointParameters")) == "(alpha=1e-3, beta=2.0, kappa=0.0)");
// Equality compares the complete set, so a slot gained fails just as a slot lost does.
static_assert(find_class_row("CartesianVector")->slots ==
              (kNew | kRepr | kStr | kLen | kGetItem | kIter | kAdd | kSub | kNeg));

}  // namespace class_table_local
}  // namespace
}  // namespace velunor::bindings::class_table
