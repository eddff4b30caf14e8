// Locked safe search: while the adult filter is on, lookups of the search
// engines' names are asked for the names of their own locked safe modes
// (Google's forcesafesearch, YouTube's strict restricted mode, Bing's
// strict, DuckDuckGo's and Yandex's safe names), and the answer the program
// receives names the name it asked for with the safe name's addresses.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace qv {

// The safe name a search engine's name is to be asked as; null for any
// other name. host is normalised (lower case, no trailing dot).
const char* SafeSearchName(const char* host, size_t n);

// Calls f(name, safeName) for every name SafeSearchName answers: the
// engines' own names and Google's country domains (every two letters, as
// the names are matched).
void ForEachSafeSearchName(void (*f)(void* ctx, const char* name, const char* safe), void* ctx);

// What a lookup asked instead must remember to turn its answer back.
struct AskedInstead {
  uint16_t id = 0;
  std::string question;  // the question as the program sent it: name, type, class
  std::string safeName;  // dotted, as asked instead
};

// The query with its first question asking for safeName instead (its type
// and class, the header and any records after the question as they were).
// Empty when the bytes are no query. *asked gets what the answer needs.
std::string AskInstead(const uint8_t* query, size_t n, const char* safeName, AskedInstead* asked);

// The server's answer to a query asked instead, made an answer to the
// question the program asked: its id and question, a CNAME from the asked
// name to the safe name, then the safe name's address and CNAME records
// (others dropped, as are the authority and additional sections). Empty
// when the bytes are no answer to that query.
std::string AnswerAsAsked(const uint8_t* answer, size_t n, const AskedInstead& asked);

}  // namespace qv
