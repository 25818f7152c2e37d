/*
 * Prints D-Bus introspection data parsed from XML and compares the text with an expected one, so
 * that even a changed space shows up. The cases share the helper print, which turns XML into a
 * GDBusNodeInfo, hands it to print_node and returns the text; they differ in style, object path
 * and child visitor. One larger document serves both the full listing and the listing of
 * properties alone. The visitor case also records the calls made for child nodes, since those
 * leave no line in the text.
 */
#include "introspection_printer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.h"

namespace busline {
namespace {

// The annotations sit on a second argument, a first argument and a property, three positions that
// are laid out differently.
constexpr const char *kXml = R"(<node name="/org/t">
  <interface name="org.t.A">
    <method name="Mix">
      <arg direction="in" type="s" name="first"/>
      <arg direction="in" type="i" name="second">
        <annotation name="org.t.Hint" value="small"/>
      </arg>
      <arg direction="out" type="b" name="ok"/>
    </method>
    <method name="Bare"/>
    <signal name="Rung">
      <arg type="ay" name="data">
        <annotation name="org.t.First" value="yes"/>
      </arg>
    </signal>
    <property type="x" name="Big" access="readwrite">
      <annotation name="org.t.Prop" value="p"/>
    </property>
  </interface>
  <interface name="org.t.Empty"/>
  <node name="leaf"/>
  <node name="/org/t/abs"/>
</node>)";

// A given path travels in a RemoteObject and shows up in the heading; without one the heading
// takes the node's own name.
std::string print(const char *xml, const PrintStyle &style, const ChildVisitor &visit = nullptr,
                  const char *path = nullptr) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(xml, &error);
  // The message is evaluated only when the check fails, which is when error is set. EXPECT_NE does
  // not end the function, hence the return below.
  EXPECT_NE(node, nullptr) << error->message;
  if (node == nullptr) return "";
  g_autoptr(GString) out = g_string_new(nullptr);
  const RemoteObject remote{nullptr, nullptr, path};
  print_node(out, style, node, 0, path != nullptr ? &remote : nullptr, visit);
  return out->str;
}

TEST(IntrospectionPrinter, AlignsArgumentsAndPlacesAnnotations) {
  // Later arguments line up behind the opening parenthesis: after 10 characters for Mix (6 + 4),
  // after 11 for Rung (6 + 5).
  const char *expected =
      "node /org/t {\n"
      "  interface org.t.A {\n"
      "    methods:\n"
      "      Mix(in  s first,\n"
      "          @org.t.Hint(\"small\")\n"
      "          in  i second,\n"
      "          out b ok);\n"
      "      Bare();\n"
      "    signals:\n"
      "      Rung(@org.t.First(\"yes\")\n"
      "           ay data);\n"
      "    properties:\n"
      "      @org.t.Prop(\"p\")\n"
      "      readwrite x Big;\n"
      "  };\n"
      "  interface org.t.Empty {\n"
      "    methods:\n"
      "    signals:\n"
      "    properties:\n"
      "  };\n"
      "  node leaf\n"
      "  node /org/t/abs\n"
      "};\n";
  EXPECT_TRUE(tlx::test::BytesEqual(expected, print(kXml, PrintStyle{})));
}

TEST(IntrospectionPrinter, OnlyPropertiesKeepsInterfacesWithProperties) {
  PrintStyle style;
  style.only_properties = true;
  // org.t.Empty has no properties and vanishes, while the child nodes stay.
  const char *expected =
      "node /org/t {\n"
      "  interface org.t.A {\n"
      "    properties:\n"
      "      @org.t.Prop(\"p\")\n"
      "      readwrite x Big;\n"
      "  };\n"
      "  node leaf\n"
      "  node /org/t/abs\n"
      "};\n";
  EXPECT_TRUE(tlx::test::BytesEqual(expected, print(kXml, style)));
}

TEST(IntrospectionPrinter, ColoursEachPart) {
  PrintStyle style;
  style.colours = Palette::coloured();
  const std::string out = print(
      R"(<node><interface name="i.F"><method name="M"><arg direction="in" type="s" name="a"/></method>
         <property type="s" name="P" access="read"/></interface></node>)",
      style, nullptr, "/p");
  EXPECT_TRUE(tlx::test::BytesEqual(
      "\033[0mnode /p\033[0m {\n"
      "  \033[33minterface i.F\033[0m {\n"
      "    \033[4mmethods\033[0m:\n"
      "      \033[34mM\033[0m(\033[0min  \033[0m\033[32ms\033[0m a);\n"
      "    \033[4msignals\033[0m:\n"
      "    \033[4mproperties\033[0m:\n"
      "      readonly s P;\n"
      "  };\n"
      "};\n",
      out));
}

TEST(IntrospectionPrinter, RecursesOnlyIntoChildrenBelowTheObject) {
  std::vector<std::pair<std::string, int>> visited;
  const ChildVisitor visit = [&visited](const char *path, int indent) {
    visited.emplace_back(path, indent);
  };
  // The name kid is joined to the object's path and /top/a/deeper goes through unchanged; /top/a
  // is not below itself, so it is skipped like /other.
  const std::string out = print(
      R"(<node><node name="kid"/><node name="/top/a/deeper"/><node name="/other"/><node name="/top/a"/></node>)",
      PrintStyle{}, visit, "/top/a");
  EXPECT_EQ(out,
            "node /top/a {\n"
            "Skipping path /other that is not enclosed by parent /top/a\n"
            "Skipping path /top/a that is not enclosed by parent /top/a\n"
            "};\n");
  const std::vector<std::pair<std::string, int>> expected{{"/top/a/kid", 2}, {"/top/a/deeper", 2}};
  EXPECT_EQ(visited, expected);

  visited.clear();
  // Joining a name to the root must not double the slash.
  print(R"(<node><node name="kid"/></node>)", PrintStyle{}, visit, "/");
  ASSERT_EQ(visited.size(), 1u);
  EXPECT_EQ(visited[0].first, "/kid");
}

TEST(IntrospectionPrinter, NodeWithoutPathSaysSo) {
  EXPECT_EQ(print("<node/>", PrintStyle{}), "node (not set)\n");
}

}  // namespace
}  // namespace busline
