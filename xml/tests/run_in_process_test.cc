// The checker run in-process: an outside resource loader in place of the
// library's, and the counting allocator behind the memory limit.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_dir.h"
#include "xml_compat.h"
#include "xmlcheck.h"

namespace xmlcheck::test {
namespace {

// What the outside loader was asked for, and where the virtual DTD lives.
std::vector<std::string> g_requests;
std::string g_real_dtd;

// Matching is on the last 11 characters because the document's relative system id reaches the
// loader already joined to the document's directory. Other requests pass straight through. A null
// url is logged as "(null)" and leaves name empty, so it cannot match.
xmlParserErrors mapping_loader(void *ctxt, const char *url, const char *public_id, xmlResourceType type,
                              xmlParserInputFlags flags, xmlParserInputPtr *out) {
  (void)public_id;
  (void)type;
  EXPECT_EQ(ctxt, nullptr);
  g_requests.push_back(url != nullptr ? url : "(null)");
  std::string name = url != nullptr ? url : "";
  // The length test must come first: for a shorter name the subtraction would wrap and compare
  // would throw.
  if (name.size() >= 11 && name.compare(name.size() - 11, 11, "virtual.dtd") == 0) {
    return xmlNewInputFromUrl(g_real_dtd.c_str(), flags, out);
  }
  return xmlNewInputFromUrl(url, flags, out);
}

struct Outcome {
  int status;
  std::string err;
};

Outcome run_checker(std::vector<std::string> args, xmlResourceLoader loader) {
  args.insert(args.begin(), "xmlcheck");
  std::vector<char *> argv;
  // The pointers lead into the strings of args, so args must not change from here on. The closing
  // null follows the convention for main and is not counted in the argument count passed below.
  for (std::string &arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  FILE *err = tmpfile();
  int status = xmlcheck_run(static_cast<int>(args.size()), argv.data(), err, loader);
  std::string text;
  rewind(err);
  // The int keeps EOF distinct from a 0xFF byte.
  for (int c; (c = fgetc(err)) != EOF;) text += static_cast<char>(c);
  fclose(err);
  return {status, text};
}

TEST(XmlcheckInProcessTest, OutsideLoaderServesEveryResource) {
  tlx::test::TempDir dir;
  g_real_dtd = (dir / "real.dtd").string();
  tlx::test::write_file(g_real_dtd, "<!ELEMENT doc (#PCDATA)>\n");
  std::string doc = (dir / "d.xml").string();
  tlx::test::write_file(doc, "<!DOCTYPE doc SYSTEM \"virtual.dtd\"><doc>t</doc>");
  // The log is a global that outlives a run, so it is emptied before the count below means
  // anything.
  g_requests.clear();
  Outcome r = run_checker({"--noout", "--valid", "--load-trace", doc}, mapping_loader);
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(g_requests.size(), 2u);
  EXPECT_EQ(g_requests[0], doc);
  EXPECT_EQ(g_requests[1], (dir / "virtual.dtd").string());
  // The trace names the URL that was asked for, not real.dtd, which supplied the bytes.
  EXPECT_EQ(r.err, "Loaded URL=\"" + doc + "\" ID=\"(null)\"\nLoaded URL=\"" + (dir / "virtual.dtd").string() +
                       "\" ID=\"(null)\"\n");

  // Without the outside loader the virtual DTD does not exist.
  Outcome plain = run_checker({"--noout", "--valid", doc}, nullptr);
  EXPECT_EQ(plain.status, 3);
}

// The total follows requested sizes: 10 bytes add 10, the empty block adds 0, and growing the
// first to 100 leaves 100 above the start, not 110.
TEST(XmlcheckInProcessTest, CountingAllocatorKnowsEveryBlockSize) {
  size_t before = xmlcompat::mem_used();
  void *a = xmlcompat::mem_malloc(10);
  void *b = xmlcompat::mem_malloc(0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(xmlcompat::mem_size(a), 10u);
  EXPECT_EQ(xmlcompat::mem_size(b), 0u);
  EXPECT_EQ(xmlcompat::mem_size(nullptr), 0u);
  EXPECT_EQ(xmlcompat::mem_used(), before + 10);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % alignof(std::max_align_t), 0u);
  a = xmlcompat::mem_realloc(a, 100);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(xmlcompat::mem_size(a), 100u);
  EXPECT_EQ(xmlcompat::mem_used(), before + 100);
  xmlcompat::mem_free(a);
  xmlcompat::mem_free(b);
  xmlcompat::mem_free(nullptr);
  EXPECT_EQ(xmlcompat::mem_used(), before);
  // A size this large has to give null, not wrap round to a small block.
  EXPECT_EQ(xmlcompat::mem_malloc(SIZE_MAX), nullptr);
}

}  // namespace
}  // namespace xmlcheck::test
