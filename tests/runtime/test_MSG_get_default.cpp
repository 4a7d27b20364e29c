// MSG_get_default once "DefaultMessageTool" has loaded a message file: the text of a known
// identifier with its arguments, and the database's refusal (104) of an unknown one, which
// reaches C++ callers as it does through MSG_get. Initializing the default tool cannot be
// undone, hence this program of its own.
#include "C_KveloException.h"
#include "C_MessageTool.h"
#include "erreur.h"
#include "kvelosys.h"
#include "binfile.h"
#include "msbfile.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Kvelo;

namespace {

class DefaultToolEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    m_dir.reset(new kvtest::TempDir("msgdefaultget"));
    kvtest::MsbWriter w;
    w.Message(2, 30, "Item {0,d} of {1,s}");
    ASSERT_TRUE(w.Save(m_dir->file("ke2.msb")));
    C_MessageTool* t = C_MessageTool::Instance("DefaultMessageTool");
    t->setResourcesDir(m_dir->str(), static_cast<C_MessageTool::E_CodeLang>(2));
    ASSERT_EQ(t->Initialize(), 0);
  }
  void TearDown() override { m_dir.reset(); }

 private:
  std::unique_ptr<kvtest::TempDir> m_dir;
};

testing::Environment* const g_env = testing::AddGlobalTestEnvironment(new DefaultToolEnvironment);

}  // namespace

TEST(MsgGetDefault, KnownTextsAreCopiedAndUnknownOnesRaise104) {
  char* text = MSG_get_default(30, 7, "things");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "Item 7 of things");
  kvelomem_free(text, __FILE__, __LINE__);
  int code = 0;
  try {
    MSG_get_default(999);
  } catch (const C_KveloException& e) {
    code = e.getExceptionCode();
  }
  EXPECT_EQ(104, code);
}
