#pragma once
// The session verbs of plcclient: the request each one sends and how its
// answer reads, written from the wire format.

#include <cstdint>
#include <string>
#include <vector>

namespace plcclient {

// The login request; an empty password sends the code byte alone.
std::vector<std::uint8_t> LoginRequest(const std::string &password);
// Whether a login answer says the login was accepted.
bool LoginAccepted(const std::vector<std::uint8_t> &answer);

// The request of a verb (logout, status, start, stop, reset, lasterror) with
// its argument (reset: warm, cold or original; empty for warm). False for an
// unknown verb or argument.
bool SessionRequest(const std::string &verb, const std::string &argument,
                    std::vector<std::uint8_t> &request);
// The answer of a verb as text for people; false (and the reason in `text`)
// when the PLC refused or the answer is malformed.
bool SessionAnswer(const std::string &verb, const std::vector<std::uint8_t> &answer,
                   std::string &text);

} // namespace plcclient
