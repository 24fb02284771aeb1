/*
 * Builds the phone page as one HTML string, with helpers that escape text and format sizes and
 * durations. PhonePage writes one list item per entry, linking the relative paths play/N, save/N
 * and picture/N so they resolve against the page's own address. An entry that is not available
 * gets only its name and a note.
 */
#include "serve/phone_page.h"

#include <cstdio>

namespace trelvix::serve {

// Quotes are escaped too, so the result serves in attribute values as well as content; every other
// byte, UTF-8 included, passes through unchanged.
std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string SizeText(uint64_t bytes) {
  // Below 1000 the exact count is shown, singular only for 1.
  if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1000.0;
  size_t unit = 0;
  // 999.95 is where "%.1f" would round up to "1000.0": 999,960 bytes gives 999.96 KB, which moves
  // on to "1.0 MB". TB is the last unit, so larger sizes keep counting in TB.
  while (value >= 999.95 && unit + 1 < std::size(kUnits)) {
    value /= 1000.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

std::string DurationText(int64_t microseconds) {
  if (microseconds < 0) return {};
  // Rounds to the nearest second: 1,499,999 µs gives 1 s and 1,500,000 µs gives 2 s. 3,723,000,000
  // µs gives 3723 s, shown as "1:02:03".
  const int64_t total = (microseconds + 500000) / 1000000;
  const int64_t h = total / 3600, m = total / 60 % 60, s = total % 60;
  char text[48];
  if (h > 0)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(h),
                  static_cast<long long>(m), static_cast<long long>(s));
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(m),
                  static_cast<long long>(s));
  return text;
}

std::string PhonePage(const std::vector<TPageEntry>& entries,
                      const std::vector<std::string>& other_addresses) {
  std::string page =
      "<!DOCTYPE html>\n"
      "<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta name=\"referrer\" content=\"no-referrer\">\n"
      "<link rel=\"icon\" href=\"data:,\">\n"
      "<title>Trelvix to iPhone</title>\n"
      "<style>\n"
      "body{font-family:-apple-system,Helvetica,Arial,sans-serif;margin:0;padding:1em;"
      "background:#fff;color:#111;}\n"
      "h1{font-size:1.4em;margin:0 0 .8em;}\n"
      "ul{list-style:none;margin:0;padding:0;}\n"
      "li{margin:0 0 1.5em;padding:0 0 1em;border-bottom:1px solid #ccc;}\n"
      "video{display:block;width:100%;max-width:40em;background:#000;}\n"
      ".name{font-size:1.1em;font-weight:bold;margin:.5em 0 .2em;overflow-wrap:anywhere;}\n"
      ".facts{margin:0 0 .6em;color:#333;}\n"
      "a.save{display:inline-block;padding:.6em 1.4em;border-radius:.5em;background:#0a58ca;"
      "color:#fff;text-decoration:none;font-weight:bold;}\n"
      "footer{color:#333;font-size:.9em;}\n"
      "footer li{border:0;margin:0;padding:0;overflow-wrap:anywhere;}\n"
      "</style>\n</head>\n<body>\n<main>\n<h1>Videos for your iPhone</h1>\n";
  // An empty list still gets its empty <ul> after the note.
  if (entries.empty()) page += "<p>No videos are shared at the moment.</p>\n";
  page += "<ul>\n";
  for (const TPageEntry& e : entries) {
    const std::string n = std::to_string(e.Number);
    const std::string name = HtmlEscape(e.Name);
    page += "<li>\n";
    if (e.Available) {
      // preload="none" keeps the phone from fetching the file until it is played.
      page += "<video controls preload=\"none\" src=\"play/" + n + "\"";
      if (e.HasPicture) page += " poster=\"picture/" + n + "\"";
      page += " aria-label=\"" + name + "\"></video>\n";
    }
    page += "<p class=\"name\">" + name + "</p>\n<p class=\"facts\">";
    if (e.Available) {
      page += SizeText(e.Size);
      const std::string duration = DurationText(e.DurationUs);
      if (!duration.empty()) page += ", " + duration;
    } else {
      page += "No longer available";
    }
    page += "</p>\n";
    // The download attribute offers the escaped entry name as the saved file's name.
    if (e.Available)
      page += "<a class=\"save\" href=\"save/" + n + "\" download=\"" + name +
              "\" aria-label=\"Save " + name + "\">Save</a>\n";
    page += "</li>\n";
  }
  page += "</ul>\n</main>\n";
  // The footer appears only when there are other addresses, each escaped like the names.
  if (!other_addresses.empty()) {
    page += "<footer>\n<p>This computer also answers at:</p>\n<ul>\n";
    for (const std::string& a : other_addresses) page += "<li>" + HtmlEscape(a) + "</li>\n";
    page += "</ul>\n</footer>\n";
  }
  page += "</body>\n</html>\n";
  return page;
}

}  // namespace trelvix::serve
