// The reply a resource builds: page head, XML declaration, page and JSON building blocks.
#include <gtest/gtest.h>

#include <functional>

#include "web/http_resource.h"

namespace vellora {
namespace {

// A resource that is never served; the tests call its builders directly.
class Builder : public TQFhttpresource {
 public:
  // The path is never requested, and Serve declines in any case; only the builders are used.
  Builder() : TQFhttpresource("/never-served-builder", 0) {}
  int Serve(HttpRequest&) override { return kNotHandled; }
};

// What follows a replaced head when no title is set: the default title, then the end of the head.
const std::string kHeadEnd = "\r\n<title>RE Rozidudo Vazurodev</title>\r\n</head>\r\n";

// For an HTML page, the first Append first writes the head: the head string, the title, then a
// style element and a script element when they were set, and "</head>". Later appends add only
// their own text.
TEST(ResourceBody, TheFirstAppendWritesTheHead) {
  Builder page;
  page.set_title("Info");
  page.set_style("td{}");
  page.set_script("var a;");
  page.Append("x");
  page.Append("%s", "y");
  EXPECT_EQ(page.body(), std::string(TQFhttpresource::kDefaultHead) +
                             "\r\n<title>Info</title>\r\n<style>td{}</style>"
                             "<script>\r\nvar a;\r\n</script></head>\r\nxy");
  // After a reply the head parts are back to their defaults and the next append starts anew.
  ResourceReply reply;
  // TakeReply moves the built reply out and resets the builder. The body is empty, and title,
  // style and script go back to their defaults, so the next Append writes a head again, here the
  // replaced one with the default title. The reply taken carries text/html and no disposition.
  page.TakeReply(&reply);
  EXPECT_EQ(page.body(), "");
  page.set_head("<html><head>");
  page.Append("z");
  EXPECT_EQ(page.body(), "<html><head>" + kHeadEnd + "z");
  EXPECT_EQ(reply.content_type, "text/html");
  EXPECT_FALSE(reply.disposition);
}

// The content type set before the first Append picks the prefix. text/xml gets the XML
// declaration, text/plain gets nothing, and a second argument is kept as the disposition. SetRaw
// takes a byte count, so the NUL survives. It leaves the type at text/html but turns off the page
// head, so a later Append adds only its text.
TEST(ResourceBody, ContentTypesDecideWhatComesFirst) {
  Builder xml;
  xml.SetContentType("text/xml");
  xml.Append("<a/>");
  EXPECT_EQ(xml.body(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<a/>");

  Builder text;
  text.SetContentType("text/plain", "attachment; filename=\"log.txt\"");
  text.Append("plain");
  EXPECT_EQ(text.body(), "plain");
  EXPECT_EQ(text.disposition(), "attachment; filename=\"log.txt\"");

  Builder raw;
  raw.SetRaw("\0raw", 4);
  raw.Append("+");
  EXPECT_EQ(raw.body(), std::string("\0raw+", 5));
  EXPECT_EQ(raw.content_type(), "text/html");
  EXPECT_FALSE(raw.html_page());
}

// Append keeps each 100000-byte argument whole, unlike Row, which cuts its value.
TEST(ResourceBody, LongAppendsAreWhole) {
  Builder text;
  text.SetContentType("text/plain");
  std::string long_text(100000, 'q');
  for (int i = 0; i < 3; ++i) text.Append("%s|", long_text.c_str());
  EXPECT_EQ(text.body(), long_text + "|" + long_text + "|" + long_text + "|");
}

// Each block writes fixed markup with CRLF line ends. BeginBody's second argument is appended to
// the class as "container-fluid". BeginNavbar's third argument goes verbatim into the form tag.
// BeginTablePanel's icon becomes a glyphicon span, and BeginPanel has none. Row formats its value
// printf-style but keeps at most 1023 characters of it, here 1023 of 2000. Alert's first argument
// picks the alert-<kind> class.
TEST(ResourceBody, PageBlocksWriteTheirTexts) {
  struct Case {
    const char* what;
    std::function<void(Builder&)> build;
    std::string text;
  } cases[] = {
      {"body",
       [](Builder& b) {
         b.BeginBody("frame");
         b.EndBody();
       },
       "<body>\r\n<div id=\"frame\" class=\"container\">\r\n</div>\r\n</body>\r\n"},
      {"fluid body", [](Builder& b) { b.BeginBody("frame", "fluid"); },
       "<body>\r\n<div id=\"frame\" class=\"container-fluid\">\r\n"},
      {"navigation bar",
       [](Builder& b) {
         b.BeginNavbar("Parameters", "cog", "action=\"/x\"");
         b.EndNavbar();
       },
       "<br><div class=\"navbar navbar-default\" style=\"background: "
       "linear-gradient(rgb(223,242,250), "
       "rgb(179,223,243)); border-color: rgb(143,208,236);\">\r\n"
       "   <div class=\"container-fluid\">\r\n"
       "       <div class=\"navbar-header\">\r\n"
       "            <span class=\"navbar-brand\" style=\"color: rgb(49,112,143);\">"
       "<span class=\"glyphicon glyphicon-cog\"></span>&nbsp;Parameters</span>\r\n"
       "</div>\r\n"
       "<form class=\"navbar-form navbar-right form-inline\" action=\"/x\">\r\n"
       "</form></div></div>\r\n"},
      {"panel",
       [](Builder& b) {
         b.BeginPanel("Disks");
         b.EndPanel();
       },
       "<div class=\"panel panel-default\">\r\n<div class=\"panel-heading\">&nbsp;Disks</div>\r\n"
       "</div>\r\n"},
      {"table panel with a row",
       [](Builder& b) {
         b.BeginTablePanel("Jobs", "list");
         b.Row("Count", "%d of %d", 3, 4);
         b.EndTablePanel();
       },
       "<div class=\"panel panel-default\">\r\n<div class=\"panel-heading\">"
       "<span class=\"glyphicon glyphicon-list\"></span>&nbsp;Jobs</div>\r\n"
       "<table class=\"table\">\r\n"
       "<tr><td class=\"text-right\"><strong>Count</strong></td><td class=\"text-left\">3 of 4"
       "</td></tr>\r\n</table>\r\n</div>\r\n"},
      {"row value cut at 1023",
       [](Builder& b) { b.Row("L", "%s", std::string(2000, 'v').c_str()); },
       "<tr><td class=\"text-right\"><strong>L</strong></td><td class=\"text-left\">" +
           std::string(1023, 'v') + "</td></tr>\r\n"},
      {"alert", [](Builder& b) { b.Alert("danger", "Error!", "disk lost"); },
       "<br><div class=\"alert alert-danger\"><strong>Error!</strong> disk lost</div>\r\n"},
  };
  for (const Case& c : cases) {
    Builder builder;
    builder.SetContentType("text/html");  // no page head, so only the block's text is left
    c.build(builder);
    EXPECT_EQ(builder.body(), c.text) << c.what;
  }
}

// Every member or element after the first in its object or array is preceded by ",\r\n", so the
// separator state is kept per level: "after" follows the closed "empty" array with a comma. Text
// values are written as given, and "%20" stays undecoded. When the object ends, the content type
// is application/json, the earlier "inline" disposition is gone, and the reply is not XML.
TEST(ResourceBody, JsonBlocksSeparateTheirElements) {
  Builder json;
  json.SetContentType("text/html", "inline");
  json.BeginObject();
  json.TextMember("name", "backup%201");
  json.NumberMember("count", 2);
  json.BeginArray("list");
  json.TextElement("a");
  json.NumberElement(7);
  json.EndArray();
  json.BeginArray("empty");
  json.EndArray();
  json.NumberMember("after", -1);
  json.EndObject();
  EXPECT_EQ(json.body(),
            "{\r\n"
            "\"name\": \"backup%201\",\r\n"
            "\"count\": 2,\r\n"
            "\"list\": [\r\n\r\n\"a\",\r\n7\r\n]\r\n"
            ",\r\n\"empty\": [\r\n\r\n]\r\n"
            ",\r\n\"after\": -1\r\n}\r\n");
  EXPECT_EQ(json.content_type(), "application/json");
  EXPECT_FALSE(json.disposition());
  EXPECT_FALSE(json.xml());

  // The next reply starts with a fresh JSON state.
  ResourceReply reply;
  // TakeReply also clears the separator state, so the new object's first member gets no leading
  // comma.
  json.TakeReply(&reply);
  json.BeginObject();
  json.TextMember("k", "v");
  json.EndObject();
  EXPECT_EQ(json.body(), "{\r\n\"k\": \"v\"\r\n}\r\n");
}

}  // namespace
}  // namespace vellora
