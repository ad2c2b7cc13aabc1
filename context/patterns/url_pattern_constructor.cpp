// The constructor-string parser of the URL Pattern standard: splits "https://*.example.com/*"
// into its components.

#include "url_pattern_syntax.hpp"

namespace weft::patterns::detail {
namespace {

// The states of the constructor-string parser: one per URL component, plus kInit before any ':' is
// seen, kAuthority after "//" while it is still unknown whether user info follows, and kDone.
enum class State { kInit, kProtocol, kAuthority, kUsername, kPassword, kHostname, kPort, kPathname, kSearch, kHash, kDone };

// Gives the component whose text a state collects. kInit, kAuthority and kDone collect none, so
// change_state records nothing when it leaves them.
std::optional<UrlComponent> component_of(State state) {
  switch (state) {
    case State::kProtocol: return UrlComponent::kProtocol;
    case State::kUsername: return UrlComponent::kUsername;
    case State::kPassword: return UrlComponent::kPassword;
    case State::kHostname: return UrlComponent::kHostname;
    case State::kPort: return UrlComponent::kPort;
    case State::kPathname: return UrlComponent::kPathname;
    case State::kSearch: return UrlComponent::kSearch;
    case State::kHash: return UrlComponent::kHash;
    default: return std::nullopt;
  }
}

class ConstructorParser {
 public:
  ConstructorParser(std::string_view input, const std::function<Result<bool>(std::string_view)>& matches_special_scheme)
      : input_(input), matches_special_scheme_(matches_special_scheme) {}

  // A tokenizer failure is returned unchanged. Otherwise the result holds the texts of the
  // components seen, and every absent component stays an empty optional.
  Result<ComponentTexts> run() {
    auto tokens = tokenize(input_, TokenizePolicy::kLenient);
    if (!tokens) return std::unexpected(tokens.error());
    tokens_ = std::move(*tokens);

    while (token_index_ < tokens_.size()) {
      // rewind() and change_state() set this to 0 because they have already placed token_index_,
      // so the shared advance at the end of the loop must not skip a token.
      token_increment_ = 1;
      if (tokens_[token_index_].type == TokenType::kEnd) {
        // Reaching the end without a ':' means there is no protocol, so the input is rescanned
        // from its start as a relative pattern. It is a hash if it begins with '#', a search if it
        // begins with a search '?', and otherwise a pathname. Leaving kInit stores nothing and
        // skips change_state's defaults.
        if (state_ == State::kInit) {
          rewind();
          if (is_hash_prefix()) change_state(State::kHash, 1);
          else if (is_search_prefix()) change_state(State::kSearch, 1);
          else change_state(State::kPathname, 0);
          token_index_ += token_increment_;
          continue;
        }
        // An authority with no '@', '/', '?' or '#' before the end is all hostname, so it is
        // rescanned as one.
        if (state_ == State::kAuthority) {
          rewind_and_set_state(State::kHostname);
          token_index_ += token_increment_;
          continue;
        }
        // Stores the last open component, ending at the kEnd token's offset, which is the input
        // length.
        change_state(State::kDone, 0);
        break;
      }
      // Inside a `{...}` group every token up to '}' is passed over, so separators written in a
      // group never end a component.
      if (group_depth_ > 0) {
        if (tokens_[token_index_].type == TokenType::kClose) {
          --group_depth_;
        } else {
          token_index_ += token_increment_;
          continue;
        }
      }
      if (tokens_[token_index_].type == TokenType::kOpen) {
        ++group_depth_;
        token_index_ += token_increment_;
        continue;
      }
      switch (state_) {
        case State::kInit:
          if (is_char(token_index_, ":")) rewind_and_set_state(State::kProtocol);
          break;
        case State::kProtocol:
          if (is_char(token_index_, ":")) {
            // The callback judges the protocol text alone, and its failure aborts the parse. When
            // the callback reports the protocol special, an authority follows even without "//",
            // as in "https:example.com".
            auto special = matches_special_scheme_(component_text());
            if (!special) return std::unexpected(special.error());
            protocol_is_special_ = *special;
            State next = State::kPathname;
            size_t skip = 1;
            // A skip of 3 steps over ':' and both slashes, so the authority text starts after
            // "//". Otherwise only the ':' is skipped.
            if (is_char(token_index_ + 1, "/") && is_char(token_index_ + 2, "/")) {
              next = State::kAuthority;
              skip = 3;
            } else if (protocol_is_special_) {
              next = State::kAuthority;
            }
            change_state(next, skip);
          }
          break;
        case State::kAuthority:
          // An '@' proves that user info is present, so the authority is rescanned from its start
          // as a username. A '/', '?' or '#' reached first means there is none, and the authority
          // is rescanned as a hostname.
          if (is_char(token_index_, "@")) rewind_and_set_state(State::kUsername);
          else if (is_char(token_index_, "/") || is_search_prefix() || is_hash_prefix()) rewind_and_set_state(State::kHostname);
          break;
        case State::kUsername:
          if (is_char(token_index_, ":")) change_state(State::kPassword, 1);
          else if (is_char(token_index_, "@")) change_state(State::kHostname, 1);
          break;
        case State::kPassword:
          if (is_char(token_index_, "@")) change_state(State::kHostname, 1);
          break;
        case State::kHostname:
          // A ':' inside brackets belongs to an IPv6 literal such as "[::1]", so only a ':' at
          // depth 0 starts the port.
          if (is_char(token_index_, "[")) ++ipv6_bracket_depth_;
          else if (is_char(token_index_, "]")) --ipv6_bracket_depth_;
          else if (is_char(token_index_, ":") && ipv6_bracket_depth_ == 0) change_state(State::kPort, 1);
          else if (is_char(token_index_, "/")) change_state(State::kPathname, 0);
          else if (is_search_prefix()) change_state(State::kSearch, 1);
          else if (is_hash_prefix()) change_state(State::kHash, 1);
          break;
        case State::kPort:
          if (is_char(token_index_, "/")) change_state(State::kPathname, 0);
          else if (is_search_prefix()) change_state(State::kSearch, 1);
          else if (is_hash_prefix()) change_state(State::kHash, 1);
          break;
        case State::kPathname:
          if (is_search_prefix()) change_state(State::kSearch, 1);
          else if (is_hash_prefix()) change_state(State::kHash, 1);
          break;
        case State::kSearch:
          if (is_hash_prefix()) change_state(State::kHash, 1);
          break;
        case State::kHash:
        case State::kDone:
          break;
      }
      token_index_ += token_increment_;
    }
    // A pattern that names its host but no port stands for the scheme's default port.
    if (result(UrlComponent::kHostname) && !result(UrlComponent::kPort)) result(UrlComponent::kPort) = "";
    return result_;
  }

 private:
  std::optional<std::string>& result(UrlComponent component) { return result_[static_cast<size_t>(component)]; }

  // Falls back to the last token, which the tokenizer always makes kEnd. Look-ahead such as
  // token_index_ + 2 after "https:" therefore sees kEnd and never reads past the vector.
  const Token& safe_token(size_t index) const { return index < tokens_.size() ? tokens_[index] : tokens_.back(); }

  // A token of the given text that is plain text (not a name, group or wildcard).
  bool is_char(size_t index, std::string_view value) const {
    const Token& token = safe_token(index);
    if (token.value != value) return false;
    return token.type == TokenType::kChar || token.type == TokenType::kEscapedChar || token.type == TokenType::kInvalidChar;
  }
  // A '?' is the search separator when it is plain text, when it is the first token, or when it is
  // a modifier token that follows no name, regexp, group close or '*' it could modify. So "/:id?"
  // keeps it as a modifier, while "/a?b" starts a search at it.
  bool is_search_prefix() const {
    if (is_char(token_index_, "?")) return true;
    if (tokens_[token_index_].value != "?") return false;
    if (token_index_ == 0) return true;
    const TokenType previous = safe_token(token_index_ - 1).type;
    return !(previous == TokenType::kName || previous == TokenType::kRegexp || previous == TokenType::kClose ||
             previous == TokenType::kAsterisk);
  }
  bool is_hash_prefix() const { return is_char(token_index_, "#"); }

  // Returns to the first token of the current component and zeroes the increment, so the loop
  // re-examines that token in the new state.
  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }
  void rewind_and_set_state(State state) {
    rewind();
    state_ = state;
  }

  // Slices the input between the byte offsets of the component's first token and the current
  // token. The text therefore keeps its original spelling, including escapes, names and groups.
  std::string component_text() const {
    const size_t start = safe_token(component_start_).index;
    const size_t end = tokens_[token_index_].index;
    return std::string(input_.substr(start, end - start));
  }

  void change_state(State next, size_t skip) {
    if (auto component = component_of(state_)) result(*component) = component_text();
    auto in = [](State s, std::initializer_list<State> set) {
      for (State x : set)
        if (x == s) return true;
      return false;
    };
    // Nothing is defaulted when leaving kInit, so relative patterns set only what they name, and
    // nothing is defaulted when finishing.
    if (state_ != State::kInit && next != State::kDone) {
      if (in(state_, {State::kProtocol, State::kAuthority, State::kUsername, State::kPassword}) &&
          in(next, {State::kPort, State::kPathname, State::kSearch, State::kHash}) && !result(UrlComponent::kHostname))
        result(UrlComponent::kHostname) = "";
      if (in(state_, {State::kProtocol, State::kAuthority, State::kUsername, State::kPassword, State::kHostname, State::kPort}) &&
          in(next, {State::kSearch, State::kHash}) && !result(UrlComponent::kPathname))
        result(UrlComponent::kPathname) = protocol_is_special_ ? "/" : "";
      if (in(state_, {State::kProtocol, State::kAuthority, State::kUsername, State::kPassword, State::kHostname, State::kPort,
                      State::kPathname}) &&
          next == State::kHash && !result(UrlComponent::kSearch))
        result(UrlComponent::kSearch) = "";
    }
    state_ = next;
    // The skipped tokens are separators, and the new component begins right after them.
    token_index_ += skip;
    component_start_ = token_index_;
    token_increment_ = 0;
  }

  std::string_view input_;
  // Held by reference, so the callback must outlive the parser. parse_constructor_string builds
  // and runs the parser within one call.
  const std::function<Result<bool>(std::string_view)>& matches_special_scheme_;
  std::vector<Token> tokens_;
  ComponentTexts result_;
  // Token index where the current component begins, and the target of every rewind.
  size_t component_start_ = 0;
  size_t token_index_ = 0;
  size_t token_increment_ = 1;
  // Nonzero while inside a `{` group.
  size_t group_depth_ = 0;
  int ipv6_bracket_depth_ = 0;
  // Set once the protocol ends; decides whether a missing pathname defaults to "/".
  bool protocol_is_special_ = false;
  State state_ = State::kInit;
};

}  // namespace

Result<ComponentTexts> parse_constructor_string(
    std::string_view input, const std::function<Result<bool>(std::string_view)>& matches_special_scheme) {
  return ConstructorParser(input, matches_special_scheme).run();
}

}  // namespace weft::patterns::detail
