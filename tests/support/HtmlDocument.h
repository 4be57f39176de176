// A page read as a document by libxml2's HTML parser: elements, their
// attributes and their text, whatever order the attributes were written in.
#pragma once

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace support {

class THtmlElement {
 public:
  explicit THtmlElement(const xmlNode* node) : node_(node) {}

  std::string Name() const { return Chars(node_->name); }

  std::optional<std::string> Attribute(const char* name) const {
    xmlChar* value = xmlGetProp(node_, reinterpret_cast<const xmlChar*>(name));
    if (value == nullptr) {
      return std::nullopt;
    }
    std::string text = Chars(value);
    xmlFree(value);
    return text;
  }

  // The class attribute's words include this one.
  bool HasClass(std::string_view name) const {
    const std::string classes = " " + Attribute("class").value_or("") + " ";
    return classes.find(" " + std::string(name) + " ") != std::string::npos;
  }

  // All the text inside, references resolved.
  std::string Text() const {
    xmlChar* content = xmlNodeGetContent(node_);
    std::string text = content == nullptr ? "" : Chars(content);
    xmlFree(content);
    return text;
  }

  std::vector<THtmlElement> Children() const {
    std::vector<THtmlElement> children;
    for (const xmlNode* child = node_->children; child != nullptr; child = child->next) {
      if (child->type == XML_ELEMENT_NODE) {
        children.emplace_back(child);
      }
    }
    return children;
  }

  // Every element inside, in document order, that matches(element).
  template <typename TMatch>
  std::vector<THtmlElement> All(TMatch matches) const {
    std::vector<THtmlElement> found;
    Collect(node_, matches, found);
    return found;
  }

  std::vector<THtmlElement> Tagged(std::string_view name) const {
    return All([&](const THtmlElement& e) { return e.Name() == name; });
  }

  std::vector<THtmlElement> Tagged(std::string_view name, std::string_view className) const {
    return All([&](const THtmlElement& e) { return e.Name() == name && e.HasClass(className); });
  }

  std::vector<THtmlElement> WithId(std::string_view id) const {
    return All([&](const THtmlElement& e) { return e.Attribute("id") == id; });
  }

  // The texts of the elements tagged name inside.
  std::vector<std::string> Texts(std::string_view name) const {
    std::vector<std::string> texts;
    for (const THtmlElement& e : Tagged(name)) {
      texts.push_back(e.Text());
    }
    return texts;
  }

 private:
  static std::string Chars(const xmlChar* text) { return reinterpret_cast<const char*>(text); }

  template <typename TMatch>
  static void Collect(const xmlNode* node, TMatch& matches, std::vector<THtmlElement>& found) {
    for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
      if (child->type != XML_ELEMENT_NODE) {
        continue;
      }
      if (matches(THtmlElement(child))) {
        found.emplace_back(child);
      }
      Collect(child, matches, found);
    }
  }

  const xmlNode* node_;
};

// The parser repairs what it can read, so a page also keeps the errors it
// repaired: a lost quote or an element left open is one of them, not a
// different tree to find by chance.
class THtmlDocument {
 public:
  explicit THtmlDocument(const std::string& html) : doc_(nullptr, xmlFreeDoc) {
    xmlSetStructuredErrorFunc(this, &THtmlDocument::Keep);
    doc_.reset(htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                              HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING));
    // The HTML parser closes what was left open where it can, without a
    // word; the body, svg and all, is read again as the XML it is written
    // as, where an element left open is an error. (The reports close every
    // element and use none of HTML's void ones.)
    const size_t body = html.find("<body");
    const size_t bodyEnd = html.rfind("</body>");
    if (body == std::string::npos || bodyEnd == std::string::npos || bodyEnd < body) {
      errors_.emplace_back("no body element");
    } else {
      const std::string_view markup(html.data() + body, bodyEnd + 7 - body);
      where_ = "the body as XML, ";
      xmlFreeDoc(xmlReadMemory(markup.data(), static_cast<int>(markup.size()), nullptr, "UTF-8",
                               XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    }
    xmlSetStructuredErrorFunc(nullptr, nullptr);
  }

  bool Parsed() const { return doc_ != nullptr && xmlDocGetRootElement(doc_.get()) != nullptr; }

  // "line 12: Unexpected end tag : td" for each error the parsers met. The
  // HTML parser knows HTML 4's elements only and calls each other one
  // (section, svg, rect...) invalid: that one kind is no error of the page.
  // A line of the body as XML counts from the body's start tag.
  const std::vector<std::string>& Errors() const { return errors_; }

  // The root element (html).
  THtmlElement Root() const { return THtmlElement(xmlDocGetRootElement(doc_.get())); }

  // The one element with this id; nothing when there is none or more than one.
  std::optional<THtmlElement> ById(std::string_view id) const {
    const std::vector<THtmlElement> found = Root().WithId(id);
    return found.size() == 1 ? std::optional(found.front()) : std::nullopt;
  }

 private:
  static void Keep(void* self, xmlErrorPtr error) {
    if (error->code == XML_HTML_UNKNOWN_TAG) {
      return;
    }
    std::string message = error->message == nullptr ? "" : error->message;
    while (!message.empty() && message.back() == '\n') {
      message.pop_back();
    }
    auto& page = *static_cast<THtmlDocument*>(self);
    page.errors_.push_back(page.where_ + "line " + std::to_string(error->line) + ": " + message);
  }

  std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> doc_;
  std::vector<std::string> errors_;
  std::string where_;  // of the markup being read, for its errors
};

}  // namespace support
