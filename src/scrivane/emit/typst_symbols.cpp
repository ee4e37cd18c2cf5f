/*
 * Lookup tables for turning LaTeX math commands into Typst. Each is queried by a command name
 * without its backslash and answers with Typst text, or with an empty view when the name is
 * unknown. Symbols, negations and delimiters sit in hash maps built once on first use; operators,
 * accents and ignored commands are short arrays searched linearly. negated() takes what symbol()
 * returned, not a LaTeX name, so \not\leq needs symbol("leq") first and then negated("lt.eq").
 * Every returned view points at a string literal, so it stays valid for the whole run.
 */
#include "scrivane/emit/typst_symbols.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>

namespace scrivane::emit::typst {

namespace {

// One row of kAccents: the LaTeX command and the Typst function that is written around the
// command's single argument.
struct Accent {
  std::string_view latex;
  std::string_view typst;
};

}  // namespace

// Characters Typst reads as root operators; written escaped they are the symbols.
bool root_sign(char32_t c) {
  // The square, cube and fourth root signs, U+221A to U+221C, as the header lists them.
  return c == 0x221A || c == 0x221B || c == 0x221C;
}

// Unicode delimiters that open or close a pair.
int delimiter_side(char32_t c) {
  // Each closing case is its opening case's code point plus one (0x2308 opens, 0x2309 closes), so
  // the two lists pair up row by row and a new pair needs one entry in each.
  switch (c) {
    case 0x2308:  // ⌈
    case 0x230A:  // ⌊
    case 0x27E8:  // ⟨
    case 0x27E6:  // ⟦
    case 0x2329:  // 〈
      return 1;
    case 0x2309:
    case 0x230B:
    case 0x27E9:
    case 0x27E7:
    case 0x232A:
      return -1;
    default:
      return 0;
  }
}

// LaTeX symbol commands. A Typst symbol name where it has been stable across releases, the
// character itself where names moved (Typst reads any character as its symbol).
std::string_view symbol(std::string_view name) {
  // Built once, on the first call, and only read afterwards; keys and values are views of
  // literals, so a lookup copies nothing. Several LaTeX spellings share one value (\le and \leq,
  // \to and \rightarrow), so the output cannot tell them apart. Dotted values such as
  // arrow.r.double are single Typst symbol names. The values written with a leading backslash
  // ("\\√", "\\:", "\\\\") are escapes, so that Typst takes the character itself; for √ this is
  // the reading root_sign guards against.
  static const std::unordered_map<std::string_view, std::string_view> table = {
      // Greek. LaTeX's \epsilon and \phi are the lunate and loopless forms, Typst's .alt ones.
      {"alpha", "alpha"},
      {"beta", "beta"},
      {"gamma", "gamma"},
      {"delta", "delta"},
      {"epsilon", "epsilon.alt"},
      {"varepsilon", "epsilon"},
      {"zeta", "zeta"},
      {"eta", "eta"},
      {"theta", "theta"},
      {"vartheta", "theta.alt"},
      {"iota", "iota"},
      {"kappa", "kappa"},
      {"varkappa", "kappa.alt"},
      {"lambda", "lambda"},
      {"mu", "mu"},
      {"nu", "nu"},
      {"xi", "xi"},
      {"omicron", "omicron"},
      {"pi", "pi"},
      {"varpi", "pi.alt"},
      {"rho", "rho"},
      {"varrho", "rho.alt"},
      {"sigma", "sigma"},
      {"varsigma", "sigma.alt"},
      {"tau", "tau"},
      {"upsilon", "upsilon"},
      {"phi", "phi.alt"},
      {"varphi", "phi"},
      {"chi", "chi"},
      {"psi", "psi"},
      {"omega", "omega"},
      {"Gamma", "Gamma"},
      {"Delta", "Delta"},
      {"Theta", "Theta"},
      {"Lambda", "Lambda"},
      {"Xi", "Xi"},
      {"Pi", "Pi"},
      {"Sigma", "Sigma"},
      {"Upsilon", "Upsilon"},
      {"Phi", "Phi"},
      {"Psi", "Psi"},
      {"Omega", "Omega"},
      {"digamma", "ϝ"},
      // Binary operators.
      {"pm", "plus.minus"},
      {"mp", "minus.plus"},
      {"times", "times"},
      {"div", "div"},
      {"cdot", "dot.op"},
      {"ast", "ast.op"},
      {"star", "star.op"},
      {"circ", "∘"},
      {"bullet", "∙"},
      {"oplus", "plus.circle"},
      {"ominus", "minus.circle"},
      {"otimes", "times.circle"},
      {"odot", "dot.circle"},
      {"oslash", "⊘"},
      {"cap", "∩"},
      {"cup", "∪"},
      {"sqcap", "⊓"},
      {"sqcup", "⊔"},
      {"uplus", "⊎"},
      {"setminus", "∖"},
      {"smallsetminus", "∖"},
      {"wedge", "and"},
      {"land", "and"},
      {"vee", "or"},
      {"lor", "or"},
      {"neg", "not"},
      {"lnot", "not"},
      {"dagger", "dagger"},
      {"ddagger", "dagger.double"},
      {"amalg", "⨿"},
      {"diamond", "⋄"},
      {"triangleleft", "◁"},
      {"triangleright", "▷"},
      {"lhd", "⊲"},
      {"rhd", "⊳"},
      {"unlhd", "⊴"},
      {"unrhd", "⊵"},
      {"bigtriangleup", "△"},
      {"bigtriangledown", "▽"},
      {"wr", "≀"},
      {"boxplus", "⊞"},
      {"boxtimes", "⊠"},
      {"cdotp", "·"},
      {"centerdot", "·"},
      {"intercal", "⊺"},
      // Relations.
      {"leq", "lt.eq"},
      {"le", "lt.eq"},
      {"geq", "gt.eq"},
      {"ge", "gt.eq"},
      {"leqq", "≦"},
      {"geqq", "≧"},
      {"leqslant", "⩽"},
      {"geqslant", "⩾"},
      {"neq", "eq.not"},
      {"ne", "eq.not"},
      {"equiv", "equiv"},
      {"approx", "approx"},
      {"approxeq", "≊"},
      {"sim", "tilde.op"},
      {"simeq", "tilde.eq"},
      {"cong", "tilde.equiv"},
      {"asymp", "≍"},
      {"propto", "prop"},
      {"varpropto", "prop"},
      {"doteq", "≐"},
      {"triangleq", "≜"},
      {"ll", "≪"},
      {"gg", "≫"},
      {"lll", "⋘"},
      {"ggg", "⋙"},
      {"prec", "≺"},
      {"succ", "≻"},
      {"preceq", "⪯"},
      {"succeq", "⪰"},
      {"preccurlyeq", "≼"},
      {"succcurlyeq", "≽"},
      {"subset", "subset"},
      {"supset", "supset"},
      {"subseteq", "subset.eq"},
      {"supseteq", "supset.eq"},
      {"subsetneq", "⊊"},
      {"supsetneq", "⊋"},
      {"nsubseteq", "⊈"},
      {"nsupseteq", "⊉"},
      {"sqsubset", "⊏"},
      {"sqsupset", "⊐"},
      {"sqsubseteq", "⊑"},
      {"sqsupseteq", "⊒"},
      {"in", "in"},
      {"notin", "in.not"},
      {"ni", "in.rev"},
      {"owns", "in.rev"},
      {"mid", "∣"},
      {"nmid", "∤"},
      {"parallel", "parallel"},
      {"nparallel", "∦"},
      {"perp", "perp"},
      {"vdash", "⊢"},
      {"dashv", "⊣"},
      {"models", "⊨"},
      {"vDash", "⊨"},
      {"Vdash", "⊩"},
      {"nvdash", "⊬"},
      {"bowtie", "⋈"},
      {"Join", "⨝"},
      {"smile", "⌣"},
      {"frown", "⌢"},
      {"lesssim", "≲"},
      {"gtrsim", "≳"},
      {"lessapprox", "⪅"},
      {"gtrapprox", "⪆"},
      {"nleq", "≰"},
      {"ngeq", "≱"},
      {"nless", "≮"},
      {"ngtr", "≯"},
      {"nsim", "≁"},
      {"ncong", "≇"},
      {"coloneqq", "≔"},
      {"coloneq", "≔"},
      {"eqqcolon", "≕"},
      {"trianglelefteq", "⊴"},
      {"trianglerighteq", "⊵"},
      {"lessgtr", "≶"},
      {"gtrless", "≷"},
      {"Subset", "⋐"},
      {"Supset", "⋑"},
      {"pitchfork", "⋔"},
      // Arrows.
      {"to", "arrow.r"},
      {"rightarrow", "arrow.r"},
      {"leftarrow", "arrow.l"},
      {"gets", "arrow.l"},
      {"leftrightarrow", "arrow.l.r"},
      {"Rightarrow", "arrow.r.double"},
      {"Leftarrow", "arrow.l.double"},
      {"Leftrightarrow", "arrow.l.r.double"},
      {"implies", "⟹"},
      {"impliedby", "⟸"},
      {"iff", "⟺"},
      {"longrightarrow", "arrow.r.long"},
      {"longleftarrow", "arrow.l.long"},
      {"longleftrightarrow", "arrow.l.r.long"},
      {"Longrightarrow", "arrow.r.double.long"},
      {"Longleftarrow", "arrow.l.double.long"},
      {"Longleftrightarrow", "arrow.l.r.double.long"},
      {"mapsto", "arrow.r.bar"},
      {"longmapsto", "⟼"},
      {"uparrow", "arrow.t"},
      {"downarrow", "arrow.b"},
      {"updownarrow", "arrow.t.b"},
      {"Uparrow", "arrow.t.double"},
      {"Downarrow", "arrow.b.double"},
      {"Updownarrow", "⇕"},
      {"nearrow", "↗"},
      {"searrow", "↘"},
      {"swarrow", "↙"},
      {"nwarrow", "↖"},
      {"hookrightarrow", "↪"},
      {"hookleftarrow", "↩"},
      {"rightharpoonup", "⇀"},
      {"rightharpoondown", "⇁"},
      {"leftharpoonup", "↼"},
      {"leftharpoondown", "↽"},
      {"rightleftharpoons", "⇌"},
      {"leftrightharpoons", "⇋"},
      {"leadsto", "⇝"},
      {"rightsquigarrow", "⇝"},
      {"twoheadrightarrow", "↠"},
      {"twoheadleftarrow", "↞"},
      {"rightarrowtail", "↣"},
      {"leftarrowtail", "↢"},
      {"circlearrowright", "↻"},
      {"circlearrowleft", "↺"},
      {"rightrightarrows", "⇉"},
      {"leftleftarrows", "⇇"},
      {"upharpoonright", "↾"},
      {"restriction", "↾"},
      {"nrightarrow", "↛"},
      {"nleftarrow", "↚"},
      {"nRightarrow", "⇏"},
      {"nLeftrightarrow", "⇎"},
      {"dashrightarrow", "⇢"},
      {"dashleftarrow", "⇠"},
      // Other symbols.
      {"infty", "infinity"},
      {"partial", "partial"},
      {"nabla", "nabla"},
      {"forall", "forall"},
      {"exists", "exists"},
      {"nexists", "exists.not"},
      {"emptyset", "emptyset"},
      {"varnothing", "emptyset"},
      {"aleph", "aleph"},
      {"beth", "ℶ"},
      {"gimel", "ℷ"},
      {"hbar", "ℏ"},
      {"hslash", "ℏ"},
      {"ell", "ell"},
      {"wp", "℘"},
      {"Re", "ℜ"},
      {"Im", "ℑ"},
      {"imath", "ı"},
      {"jmath", "ȷ"},
      {"prime", "prime"},
      {"backprime", "‵"},
      {"angle", "angle"},
      {"measuredangle", "∡"},
      {"sphericalangle", "∢"},
      {"triangle", "△"},
      {"square", "□"},
      {"Box", "□"},
      {"blacksquare", "■"},
      {"Diamond", "◇"},
      {"lozenge", "◊"},
      {"blacklozenge", "⧫"},
      {"top", "⊤"},
      {"bot", "⊥"},
      {"checkmark", "✓"},
      {"clubsuit", "♣"},
      {"diamondsuit", "♢"},
      {"heartsuit", "♡"},
      {"spadesuit", "♠"},
      {"dots", "dots.h"},
      {"ldots", "dots.h"},
      {"dotsc", "dots.h"},
      {"dotso", "dots.h"},
      {"cdots", "⋯"},
      {"dotsb", "⋯"},
      {"dotsm", "⋯"},
      {"dotsi", "⋯"},
      {"vdots", "dots.v"},
      {"ddots", "dots.down"},
      {"iddots", "⋰"},
      {"therefore", "therefore"},
      {"because", "because"},
      {"complement", "∁"},
      {"surd", "\\√"},
      {"degree", "°"},
      {"flat", "♭"},
      {"natural", "♮"},
      {"sharp", "♯"},
      {"circledS", "Ⓢ"},
      {"eth", "ð"},
      {"mho", "℧"},
      {"Finv", "Ⅎ"},
      {"game", "⅁"},
      {"S", "§"},
      {"P", "¶"},
      {"dag", "†"},
      {"ddag", "‡"},
      {"copyright", "©"},
      {"pounds", "£"},
      {"backslash", "\\\\"},
      {"vert", "|"},
      {"Vert", "‖"},
      {"colon", "\\:"},
      {"lq", "‘"},
      {"rq", "’"},
      {"textbackslash", "\\\\"},
      {"aa", "å"},
      {"AA", "Å"},
      {"ss", "ß"},
      {"o", "ø"},
      {"O", "Ø"},
      {"ae", "æ"},
      {"AE", "Æ"},
      {"l", "ł"},
      {"L", "Ł"},
      // Large operators: Typst sets the limits of these below and above in a display.
      {"sum", "sum"},
      {"prod", "product"},
      {"coprod", "product.co"},
      {"int", "integral"},
      {"iint", "integral.double"},
      {"iiint", "integral.triple"},
      {"oint", "integral.cont"},
      {"bigcup", "⋃"},
      {"bigcap", "⋂"},
      {"bigoplus", "⨁"},
      {"bigotimes", "⨂"},
      {"bigodot", "⨀"},
      {"bigvee", "⋁"},
      {"bigwedge", "⋀"},
      {"bigsqcup", "⨆"},
      {"biguplus", "⨄"},
      {"smallint", "∫"},
  };
  // The lookup takes the caller's view as it is, so `name` must already have its backslash
  // stripped.
  auto it = table.find(name);
  // An empty view means "no symbol command" and is never a value in the table, since every entry
  // is non-empty.
  return it == table.end() ? std::string_view() : it->second;
}

// Operator names that Typst defines, upright and with limits where LaTeX sets them; LaTeX's
// \sin, \lim... are these less "mod". Any other name becomes op("...").
bool typst_operator(std::string_view name) {
  // Thirty-three names, searched in full on each call; their order does not matter.
  static constexpr std::string_view kNames[] = {
      "arccos", "arcsin", "arctan", "arg", "cos",  "cosh", "cot", "coth", "csc",
      "deg",    "det",    "dim",    "exp", "gcd",  "hom",  "inf", "ker",  "lg",
      "lim",    "liminf", "limsup", "ln",  "log",  "max",  "min", "Pr",   "sec",
      "sin",    "sinh",   "sup",    "tan", "tanh", "mod"};
  // A plain linear scan; a name outside the list, including the empty one, gives false.
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// For example, "sin" passes both tests, "mod" passes typst_operator but fails here, and "arcsec"
// fails both.
bool latex_operator(std::string_view name) {
  return name != "mod" && typst_operator(name);
}

// Searched in order by accent(). Wide and plain LaTeX forms (\hat and \widehat, \tilde and
// \widetilde) map to the same Typst function, as do \overrightarrow and \vec. The font rows turn,
// for instance, \mathbb{R} into bb with R as its argument, and several LaTeX font commands share
// one Typst font (\mathcal and \mathscr both give cal).
static constexpr Accent kAccents[] = {
    {"hat", "hat"},
    {"widehat", "hat"},
    {"check", "caron"},
    {"widecheck", "caron"},
    {"tilde", "tilde"},
    {"widetilde", "tilde"},
    {"acute", "acute"},
    {"grave", "grave"},
    {"dot", "dot"},
    {"ddot", "dot.double"},
    {"dddot", "dot.triple"},
    {"ddddot", "dot.quad"},
    {"breve", "breve"},
    {"bar", "macron"},
    {"vec", "arrow"},
    {"mathring", "circle"},
    {"overline", "overline"},
    {"underline", "underline"},
    {"overrightarrow", "arrow"},
    {"overleftarrow", "arrow.l"},
    {"overleftrightarrow", "arrow.l.r"},
    {"widebar", "overline"},
    {"overbar", "overline"},
    // Fonts are calls of the same shape.
    {"mathbb", "bb"},
    {"mathbbm", "bb"},
    {"Bbb", "bb"},
    {"mathcal", "cal"},
    {"mathscr", "cal"},
    {"mathfrak", "frak"},
    {"boldsymbol", "bold"},
    {"bm", "bold"},
    {"pmb", "bold"},
    {"mathrm", "upright"},
    {"mathup", "upright"},
    {"mathit", "italic"},
    {"mathsf", "sans"},
    {"mathtt", "mono"},
    {"cancel", "cancel"},
};

// The first matching row wins. With no match, the empty view tells the caller that the name is
// neither an accent nor a font command.
std::string_view accent(std::string_view name) {
  for (const Accent& a : kAccents) {
    if (a.latex == name) return a.typst;
  }
  return {};
}

// Commands that change nothing Typst shows, or that only steer LaTeX's layout.
bool ignored(std::string_view name) {
  // The old font switches \bf, \rm, \it, \cal, \sf and \tt are listed here, not among the font
  // rows of kAccents, so they map to no Typst font at all.
  static constexpr std::string_view kNames[] = {
      "displaystyle", "textstyle", "scriptstyle", "scriptscriptstyle",
      "limits",       "nolimits",  "nonumber",    "notag",
      "negthinspace", "relax",     "strut",       "mathstrut",
      "hline",        "hdashline", "centering",   "noindent",
      "allowbreak",   "nobreak",   "protect",     "displaybreak",
      "bf",           "rm",        "it",          "cal",
      "sf",           "tt",        "normalfont",  "nolinebreak",
      "medskip",      "smallskip"};
  // Any name not in the list, including an empty one, gives false.
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// Commands whose (single) argument is dropped with them.
bool ignored_with_argument(std::string_view name) {
  // Exact comparisons against five names; a further command that should vanish together with its
  // one argument is added here.
  return name == "label" || name == "color" || name == "vphantom" || name == "cline" ||
         name == "vspace";
}

// The negated forms \not makes of a following relation.
std::string_view negated(std::string_view typst) {
  // Keys are Typst text as symbol() returns it (lt.eq for \leq, ∣ for \mid) or a bare character
  // (=, <, >). Example: \not\leq gives symbol("leq") = "lt.eq", which this table turns into "≰". A
  // relation with no entry gets an empty view.
  static const std::unordered_map<std::string_view, std::string_view> table = {
      {"=", "eq.not"},
      {"<", "≮"},
      {">", "≯"},
      {"in", "in.not"},
      {"in.rev", "∌"},
      {"equiv", "≢"},
      {"subset", "⊄"},
      {"supset", "⊅"},
      {"subset.eq", "⊈"},
      {"supset.eq", "⊉"},
      {"tilde.op", "≁"},
      {"approx", "≉"},
      {"lt.eq", "≰"},
      {"gt.eq", "≱"},
      {"∣", "∤"},
      {"parallel", "∦"},
      {"exists", "exists.not"},
      {"tilde.equiv", "≇"},
      {"tilde.eq", "≄"},
      {"≺", "⊀"},
      {"≻", "⊁"},
      {"⊢", "⊬"},
      {"⊨", "⊭"},
  };
  // An empty view when `typst` has no negated form listed.
  auto it = table.find(typst);
  return it == table.end() ? std::string_view() : it->second;
}

std::string_view delimiter_text(std::string_view name) {
  // Keys are delimiter command names (langle) and the one-character names of control symbols: \{,
  // \} and \|. \| gives the double bar ‖, while \vert and \lvert give the single one.
  static const std::unordered_map<std::string_view, std::string_view> table = {
      {"lbrace", "{"},      {"rbrace", "}"},    {"lbrack", "["},    {"rbrack", "]"},
      {"langle", "⟨"},      {"rangle", "⟩"},    {"lfloor", "⌊"},    {"rfloor", "⌋"},
      {"lceil", "⌈"},       {"rceil", "⌉"},     {"lvert", "|"},     {"rvert", "|"},
      {"lVert", "‖"},       {"rVert", "‖"},     {"vert", "|"},      {"Vert", "‖"},
      {"|", "‖"},           {"{", "{"},         {"}", "}"},         {"backslash", "\\"},
      {"uparrow", "↑"},     {"downarrow", "↓"}, {"Uparrow", "⇑"},   {"Downarrow", "⇓"},
      {"updownarrow", "↕"}, {"llbracket", "⟦"}, {"rrbracket", "⟧"}, {"ulcorner", "⌜"},
      {"urcorner", "⌝"},    {"llcorner", "⌞"},  {"lrcorner", "⌟"},
  };
  auto it = table.find(name);
  // The empty view marks a name that is no delimiter.
  return it == table.end() ? std::string_view() : it->second;
}

}  // namespace scrivane::emit::typst
