/*
 * Maps glyph names from TeX fonts to Unicode characters, and recognises two TeX font families by
 * their base names. tex_glyph_lookup binary-searches a large constant table whose byte order is
 * checked at compile time, so a new entry placed out of order stops the build. lasy_glyph_lookup
 * scans a small separate table, because its numbered names only mean something in one font.
 * is_lasy_font and is_picture_font share one normalisation: they drop any subset tag, lower-case
 * the name, then require a family prefix followed only by digits. Glyph names are matched exactly
 * and case-sensitively, while font names are matched case-insensitively.
 */
#include "kestrum/font/tex_names.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace kestrum {

namespace {

// One name-to-character pair; string_view over literals lets both tables be constexpr with no
// allocation.
struct TexName {
  // In kTexNames this is the sort key that the static_assert and lower_bound both project through,
  // compared byte for byte.
  std::string_view name;
  // Several names may carry the same character, so a reverse lookup from value to name would be
  // ambiguous.
  char32_t value;
};

// clang-format off
// Sorted by name in byte order for binary search.
constexpr TexName kTexNames[] = {
    {"Digamma", 0x03DD}, {"Finv", 0x2132}, {"Gmir", 0x2141}, {"Ifractur", 0x2111},
    {"Omegainv", 0x2127}, {"Rfractur", 0x211C}, {"Yalt", 0x0059}, {"Yen", 0x00A5},
    {"Zalt", 0x005A}, {"anticlockwise", 0x27F2}, {"approxorequal", 0x224A},
    {"archleftdown", 0x21B6}, {"archrightdown", 0x21B7}, {"arrowbothv", 0x2195},
    {"arrowdblbothv", 0x21D5}, {"arrowdbltp", 0x21D1}, {"arrowleftbothalf", 0x21BD},
    {"arrownortheast", 0x2197}, {"arrownorthwest", 0x2196}, {"arrowparrleftright", 0x21C6},
    {"arrowparrrightleft", 0x21C4}, {"arrowrightbothalf", 0x21C1}, {"arrowsoutheast", 0x2198},
    {"arrowsouthwest", 0x2199}, {"arrowtailleft", 0x21A2}, {"arrowtailright", 0x21A3},
    {"arrowtp", 0x2191}, {"arrowtripleleft", 0x21DA}, {"arrowtripleright", 0x21DB},
    {"because", 0x2235}, {"beth", 0x2136}, {"between", 0x226C},
    {"check", 0x2713}, {"circleR", 0x00AE}, {"circleS", 0x24C8},
    {"circleasterisk", 0x229B}, {"circleequal", 0x229C}, {"circlering", 0x229A},
    {"clockwise", 0x27F3}, {"complement", 0x2201}, {"curlyleft", 0x21AB}, {"curlyright", 0x21AC},
    {"daleth", 0x2138}, {"dalt", 0x0064}, {"dblarrowdwn", 0x21CA}, {"dblarrowheadleft", 0x219E},
    {"dblarrowheadright", 0x21A0}, {"dblarrowleft", 0x21C7}, {"dblarrowright", 0x21C9},
    {"dblarrowup", 0x21C8}, {"defines", 0x225C}, {"diamondmath", 0x22C4}, {"diamondsolid", 0x2666},
    {"difference", 0x224F}, {"dividemultiply", 0x22C7}, {"dotplus", 0x2214}, {"downfall", 0x22CE},
    {"downslope", 0x29F9}, {"eightoldstyle", 0x0038}, {"epsilon1", 0x03F5}, {"epsiloninv", 0x03F6},
    {"equaldotleftright", 0x2252}, {"equaldotrightleft", 0x2253}, {"equalorfollows", 0x22DF},
    {"equalorgreater", 0x2A96}, {"equalorless", 0x2A95}, {"equalorprecedes", 0x22DE},
    {"equalorsimilar", 0x2242}, {"equalsdots", 0x2251}, {"equivasymptotic", 0x224D},
    {"falt", 0x0066}, {"fiveoldstyle", 0x0035}, {"flat", 0x266D}, {"follownotdbleqv", 0x2ABA},
    {"follownotslnteql", 0x2AB6}, {"followornoteqvlnt", 0x22E9}, {"follows", 0x227B},
    {"followsequal", 0x2AB0}, {"followsorcurly", 0x227D}, {"followsorequal", 0x227F},
    {"forces", 0x22A9}, {"forcesbar", 0x22AA}, {"fork", 0x22D4}, {"fouroldstyle", 0x0034},
    {"frown", 0x2322}, {"galt", 0x0067}, {"geomequivalent", 0x224E}, {"gimel", 0x05D2},
    {"greaterdbleqlless", 0x2A8C}, {"greaterdblequal", 0x2267}, {"greaterdot", 0x22D7},
    {"greaterlessequal", 0x22DB}, {"greatermuch", 0x226B}, {"greaternotdblequal", 0x2A8A},
    {"greaternotequal", 0x2A88}, {"greaterorapproxeql", 0x2A86}, {"greaterorequalslant", 0x2A7E},
    {"greaterorless", 0x2277}, {"greaterornotdbleql", 0x2269}, {"greaterornotequal", 0x2269},
    {"greaterornotsimilar", 0x22E7}, {"greaterorsimilar", 0x2273}, {"harpoondownleft", 0x21C3},
    {"harpoondownright", 0x21C2}, {"harpoonleftright", 0x21CC}, {"harpoonrightleft", 0x21CB},
    {"harpoonupleft", 0x21BF}, {"harpoonupright", 0x21BE},
    {"integerdivide", 0x2216}, {"intercal", 0x22BA},
    {"intersectiondbl", 0x22D2}, {"intersectionsq", 0x2293}, {"kalt", 0x006B},
    {"latticetop", 0x22A4}, {"lessdbleqlgreater", 0x2A8B}, {"lessdblequal", 0x2266},
    {"lessdot", 0x22D6}, {"lessequalgreater", 0x22DA}, {"lessmuch", 0x226A},
    {"lessnotdblequal", 0x2A89}, {"lessnotequal", 0x2A87}, {"lessorapproxeql", 0x2A85},
    {"lessorequalslant", 0x2A7D}, {"lessorgreater", 0x2276}, {"lessornotdbleql", 0x2268},
    {"lessornotequal", 0x2268}, {"lessornotsimilar", 0x22E6}, {"lessorsimilar", 0x2272},
    {"lscript", 0x2113}, {"maltesecross", 0x2720}, {"measuredangle", 0x2221},
    {"minusplus", 0x2213}, {"muchgreater", 0x226B}, {"muchless", 0x226A},
    {"multicloseleft", 0x22C9}, {"multicloseright", 0x22CA}, {"multimap", 0x22B8},
    {"multiopenleft", 0x22CB}, {"multiopenright", 0x22CC}, {"nabla", 0x2207}, {"nand", 0x22BC},
    {"natural", 0x266E}, {"nbspace", 0x00A0}, {"nineoldstyle", 0x0039}, {"notapproxequal", 0x2247},
    {"notarrowboth", 0x21AE}, {"notarrowleft", 0x219A}, {"notarrowright", 0x219B},
    {"notbar", 0x2224}, {"notdblarrowboth", 0x21CE}, {"notdblarrowleft", 0x21CD},
    {"notdblarrowright", 0x21CF}, {"notexistential", 0x2204}, {"notfollows", 0x2281},
    {"notfollowsoreql", 0x22E1}, {"notforces", 0x22AE}, {"notforcesextra", 0x22AF},
    {"notgreater", 0x226F}, {"notgreaterequal", 0x2271}, {"notless", 0x226E},
    {"notlessequal", 0x2270}, {"notparallel", 0x2226}, {"notprecedes", 0x2280},
    {"notprecedesoreql", 0x22E0}, {"notsatisfies", 0x22AD}, {"notshortbar", 0x2224},
    {"notshortparallel", 0x2226}, {"notsimilar", 0x2241}, {"notsubseteql", 0x2288},
    {"notsubsetoreql", 0x228A}, {"notsuperseteql", 0x2289}, {"notsupersetoreql", 0x228B},
    {"nottriangeqlleft", 0x22EC}, {"nottriangeqlright", 0x22ED}, {"nottriangleleft", 0x22EA},
    {"nottriangleright", 0x22EB}, {"notturnstile", 0x22AC}, {"onealt", 0x0031},
    {"oneoldstyle", 0x0031}, {"openbullet", 0x25E6}, {"orunderscore", 0x22BB},
    {"parallelshort", 0x2225}, {"perpcorrespond", 0x2A5E}, {"pi1", 0x03D6},
    {"planckover2pi", 0x210F}, {"planckover2pi1", 0x210F}, {"precedenotdbleqv", 0x2AB9},
    {"precedenotslnteql", 0x2AB5}, {"precedeornoteqvlnt", 0x22E8}, {"precedes", 0x227A},
    {"precedesequal", 0x2AAF}, {"precedesorcurly", 0x227C}, {"precedesorequal", 0x227E},
    {"prime", 0x2032}, {"primereverse", 0x2035}, {"revasymptequal", 0x22CD},
    {"revsimilar", 0x223D}, {"rho1", 0x03F1}, {"rightanglene", 0x231D}, {"rightanglenw", 0x231C},
    {"rightanglese", 0x231F}, {"rightanglesw", 0x231E}, {"ringinequal", 0x2256},
    {"satisfies", 0x22A8}, {"sevenoldstyle", 0x0037}, {"sfthyphen", 0x00AD}, {"sharp", 0x266F},
    {"shiftleft", 0x21B0}, {"shiftright", 0x21B1}, {"similarequal", 0x2243},
    {"sixoldstyle", 0x0036}, {"slurabove", 0x2322}, {"slurbelow", 0x2323}, {"smile", 0x2323},
    {"sphericalangle", 0x2222}, {"square", 0x25A1}, {"squaredot", 0x22A1}, {"squareimage", 0x228F},
    {"squareminus", 0x229F}, {"squaremultiply", 0x22A0}, {"squareoriginal", 0x2290},
    {"squareplus", 0x229E}, {"squaresmallsolid", 0x25AA}, {"squaresolid", 0x25A0},
    {"squiggleleftright", 0x21AD}, {"squiggleright", 0x21DD}, {"star", 0x22C6},
    {"subsetdbl", 0x22D0}, {"subsetdblequal", 0x2AC5}, {"subsetnoteql", 0x228A},
    {"subsetornotdbleql", 0x2ACB}, {"subsetornoteql", 0x228A}, {"subsetsqequal", 0x2291},
    {"supersetdbl", 0x22D1}, {"supersetdblequal", 0x2AC6}, {"supersetnoteql", 0x228B},
    {"supersetornotdbleql", 0x2ACC}, {"supersetornoteql", 0x228B}, {"supersetsqequal", 0x2292},
    {"talt", 0x0074}, {"threeoldstyle", 0x0033}, {"tie", 0x2040},
    {"triangle", 0x25B3},
    {"triangledownsld", 0x25BC}, {"triangleinv", 0x25BD}, {"triangleleft", 0x25C1},
    {"triangleleftequal", 0x22B4}, {"triangleleftsld", 0x25C0}, {"triangleright", 0x25B7},
    {"trianglerightequal", 0x22B5}, {"trianglerightsld", 0x25B6}, {"trianglesolid", 0x25B2},
    {"turnstileleft", 0x22A2}, {"turnstileright", 0x22A3}, {"twooldstyle", 0x0032},
    {"ualt", 0x0075}, {"unionsq", 0x2294}, {"unionsqdisplay", 0x2294}, {"unionsqtext", 0x2294},
    {"uprise", 0x22CF}, {"upslope", 0x29F8}, {"vector", 0x20D7}, {"visiblespace", 0x2423},
    {"wreathproduct", 0x2240}, {"zerooldstyle", 0x0030},
};

// lasy's signs: \lhd, \unlhd, \rhd, \unrhd, \mho, \Join, \Box, \Diamond, \leadsto,
// \sqsubset, \sqsupset. Its other glyphs are pieces of the squiggle and of arrow heads.
constexpr TexName kLasyNames[] = {
    {"a1", 0x22B2}, {"a2", 0x22B4}, {"a3", 0x22B3}, {"a4", 0x22B5}, {"a48", 0x2127},
    {"a49", 0x22C8}, {"a50", 0x25A1}, {"a51", 0x25C7}, {"a59", 0x21DD}, {"a60", 0x228F},
    {"a61", 0x2290},
};
// clang-format on

static_assert(std::ranges::is_sorted(kTexNames, {}, &TexName::name),
              "the TeX names must stay sorted for binary search");

// The base name after its subset tag, ASCII lower-cased, for comparing with a family's prefix.
std::string lowered(std::string_view base_name) {
  // rfind takes the last '+', so "ABCDEF+LASYB10" keeps "LASYB10", and a name with no '+' is kept
  // whole.
  size_t plus = base_name.rfind('+');
  // A trailing '+' leaves an empty name, which no family accepts because family_with_size needs at
  // least one digit.
  std::string name(plus == std::string_view::npos ? base_name : base_name.substr(plus + 1));
  // The cast to unsigned char keeps bytes above 0x7F from reaching std::tolower as negative
  // values, which it does not accept.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// `name` is `prefix` followed by a design size (digits), as TeX names its fonts.
bool family_with_size(std::string_view name, std::string_view prefix) {
  // A bare prefix with no size is rejected; "lasy" alone is not a match, and neither is the empty
  // name.
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
  // Every byte after the prefix must be a digit. Against "lasy", "lasyb10" leaves "b10" and fails;
  // against "lasyb" it leaves "10" and passes.
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Returns a value only for an exact, case-sensitive match, so "Nabla" does not find "nabla".
std::optional<char32_t> tex_glyph_lookup(std::string_view name) {
  // The projection compares only names, and lower_bound returns the first entry whose name is not
  // less than the query. This is correct only while the static_assert holds.
  auto it = std::ranges::lower_bound(kTexNames, name, {}, &TexName::name);
  // When the name is absent, lower_bound lands on its successor: "arrowt" lands on
  // "arrowtailleft", and the equality check rejects it. A name past the last entry gives end.
  if (it == std::end(kTexNames) || it->name != name) return std::nullopt;
  return it->value;
}

// The lookup does not look at which font the name came from. Callers decide that with
// is_lasy_font, since a name such as "a1" is only mapped here.
std::optional<char32_t> lasy_glyph_lookup(std::string_view name) {
  // A linear scan over the eleven entries; with a table this short, sorting and searching would
  // gain nothing.
  for (const TexName& entry : kLasyNames) {
    // The first entry with an equal name wins.
    if (entry.name == name) return entry.value;
  }
  // Any name not in the table, including those of the font's glyphs that are pieces of larger
  // signs, gives nothing.
  return std::nullopt;
}

// For example, "ABCDEF+LASYB10" becomes "lasyb10" and matches; "LASY10X" does not, because of the
// trailing letter.
bool is_lasy_font(std::string_view base_name) {
  std::string name = lowered(base_name);
  // Both prefixes are needed: the digits-only rule means "lasy" never accepts "lasyb10".
  return family_with_size(name, "lasy") || family_with_size(name, "lasyb");
}

// Case and subset tag are ignored, as in is_lasy_font, so "XYZ+LINE10" matches.
bool is_picture_font(std::string_view base_name) {
  std::string name = lowered(base_name);
  // Each wide variant needs its own prefix, since "linew10" fails against "line" ("w10" is not all
  // digits). The same holds for "lcirclew10" against "lcircle".
  return family_with_size(name, "line") || family_with_size(name, "linew") ||
         family_with_size(name, "lcircle") || family_with_size(name, "lcirclew");
}

}  // namespace kestrum
