// Text signatures as compile-time data. A binding names a callable by its signature line,
// "to_system($self, time_system)"; the same line becomes the doc's first line (and so Python's
// __text_signature__) and, parsed at compile time, the parameter description that binds
// positional and keyword arguments to parameters.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace velunor::bindings {

template <std::size_t N>
struct FixedString {
    char data[N]{};
    constexpr FixedString(const char (&text)[N]) { std::copy_n(text, N, data); }
    constexpr std::string_view view() const { return {data, N - 1}; }
    constexpr const char* c_str() const { return data; }
};

enum class Receiver { None, Self, Cls };

inline constexpr std::size_t kMaxParameters = 24;

// The parsed form of one signature line. Names are stored NUL-terminated in `text`, so the
// binder can compare keyword names against them with the stable API's ASCII comparison.
struct ParsedSignature {
    std::array<char, 512> text{};
    std::size_t function_name = 0;               // offset into text
    std::array<std::size_t, kMaxParameters> positional{};  // offsets
    std::size_t positional_count = 0;
    std::size_t required_count = 0;
    std::array<std::size_t, kMaxParameters> keyword_only{};
    std::array<bool, kMaxParameters> keyword_only_required{};
    std::size_t keyword_only_count = 0;
    Receiver receiver = Receiver::None;
    bool optional_before_required = false;       // a malformed line; rejected at compile time
    bool overflow = false;
};

// The view the binder works with (not a template, so the binder exists once).
struct SignatureView {
    const char* function_name;
    const char* const* positional;
    std::size_t positional_count;
    std::size_t required_count;
    const char* const* keyword_only;
    const bool* keyword_only_required;
    std::size_t keyword_only_count;
};

constexpr std::string_view trim(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// "name(a, b=None, *, c)" or, for a constructor, "(a, b)" (named __new__).
constexpr ParsedSignature parse_signature(std::string_view line) {
    ParsedSignature out;
    std::size_t used = 0;
    auto store = [&](std::string_view name) {
        std::size_t at = used;
        if (used + name.size() + 1 > out.text.size()) {
            out.overflow = true;
            return at;
        }
        for (char c : name) out.text[used++] = c;
        out.text[used++] = '\0';
        return at;
    };
    std::size_t open = line.find('(');
    std::size_t close = line.rfind(')');
    std::string_view name = line.substr(0, open);
    out.function_name = store(name.empty() ? std::string_view("__new__") : name);
    std::string_view params = line.substr(open + 1, close - open - 1);
    bool keyword_only = false;
    bool seen_optional = false;
    while (!params.empty()) {
        std::size_t comma = params.find(',');
        std::string_view token = trim(params.substr(0, comma));
        params = comma == std::string_view::npos ? std::string_view() : params.substr(comma + 1);
        if (token.empty()) continue;
        if (token == "$self") {
            out.receiver = Receiver::Self;
            continue;
        }
        if (token == "$cls") {
            out.receiver = Receiver::Cls;
            continue;
        }
        if (token == "*") {
            keyword_only = true;
            continue;
        }
        if (token == "/") continue;
        std::size_t eq = token.find('=');
        bool required = eq == std::string_view::npos;
        std::string_view param = trim(token.substr(0, eq));
        if (keyword_only) {
            if (out.keyword_only_count == kMaxParameters) {
                out.overflow = true;
                break;
            }
            out.keyword_only_required[out.keyword_only_count] = required;
            out.keyword_only[out.keyword_only_count++] = store(param);
        } else {
            if (out.positional_count == kMaxParameters) {
                out.overflow = true;
                break;
            }
            if (required && seen_optional) out.optional_before_required = true;
            if (!required) seen_optional = true;
            if (required) ++out.required_count;
            out.positional[out.positional_count++] = store(param);
        }
    }
    return out;
}

template <FixedString Line>
struct Signature {
    static constexpr ParsedSignature parsed = parse_signature(Line.view());
    static_assert(!parsed.overflow, "signature line too long");
    static_assert(!parsed.optional_before_required, "a required parameter follows an optional one");

    static constexpr std::size_t positional_count = parsed.positional_count;
    static constexpr std::size_t keyword_only_count = parsed.keyword_only_count;
    static constexpr std::size_t parameter_count = positional_count + keyword_only_count;
    static constexpr std::size_t required_count = parsed.required_count;
    static constexpr Receiver receiver = parsed.receiver;

    static constexpr auto positional = [] {
        std::array<const char*, kMaxParameters> names{};
        for (std::size_t i = 0; i < parsed.positional_count; ++i) names[i] = &parsed.text[parsed.positional[i]];
        return names;
    }();
    static constexpr auto keyword_only = [] {
        std::array<const char*, kMaxParameters> names{};
        for (std::size_t i = 0; i < parsed.keyword_only_count; ++i) names[i] = &parsed.text[parsed.keyword_only[i]];
        return names;
    }();

    // The name of parameter i, positional ones first.
    static constexpr const char* parameter_name(std::size_t i) {
        return i < positional_count ? positional[i] : keyword_only[i - positional_count];
    }
    // Whether parameter i must be given.
    static constexpr bool parameter_required(std::size_t i) {
        return i < positional_count ? i < required_count : parsed.keyword_only_required[i - positional_count];
    }

    static constexpr SignatureView view{&parsed.text[parsed.function_name], positional.data(), positional_count,
                                        required_count, keyword_only.data(), parsed.keyword_only_required.data(),
                                        keyword_only_count};
};

}  // namespace velunor::bindings
