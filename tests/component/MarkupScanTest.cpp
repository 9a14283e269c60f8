// The scan that bounds the catalogue's attributes before libxml2 reads
// them: what it counts, what it passes over, and what it refuses, however
// the reads split the document.

#include "component/MarkupScan.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A small limit keeps the documents short.
constexpr int kLimit = 2;

struct ScanCase {
  const char* name;
  std::string document;
  bool accepted;
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

bool ScanWhole(const std::string& document) {
  MarkupScan scan(kLimit);
  return scan.Feed(document.data(), document.size());
}

class MarkupScanCases : public testing::TestWithParam<ScanCase> {};

// Whole, byte by byte, and split in two at every place: the same verdict.
TEST_P(MarkupScanCases, GivesItsVerdictWhereverTheReadsSplit) {
  const std::string& document = GetParam().document;
  EXPECT_EQ(ScanWhole(document), GetParam().accepted);
  MarkupScan bytewise(kLimit);
  bool accepted = true;
  for (char c : document) accepted = bytewise.Feed(&c, 1);
  EXPECT_EQ(accepted, GetParam().accepted) << "byte by byte";
  for (std::size_t split = 1; split < document.size(); ++split) {
    MarkupScan scan(kLimit);
    const bool first = scan.Feed(document.data(), split);
    const bool second = scan.Feed(document.data() + split, document.size() - split);
    EXPECT_EQ(first && second, GetParam().accepted) << "split at " << split;
  }
}

const std::string kThreeAttributes = "<a x=\"\" y=\"\" z=\"\"/>";
const std::string kTwoDefaults = "<!DOCTYPE r [<!ATTLIST r a CDATA \"1\" b CDATA '2'>]>";

INSTANTIATE_TEST_SUITE_P(
    Documents, MarkupScanCases,
    testing::Values(
        // Counted: the values of one tag, with the document type's defaults.
        ScanCase{"TwoAttributes", "<r><a x=\"1\" y='2'/><a x='1' y=\"2\"></a></r>", true},
        ScanCase{"ThreeAttributes", "<r>" + kThreeAttributes + "</r>", false},
        ScanCase{"QuotedMarkupInValues",
                 "<r x=\"a>b=c'd\" y='e>f=g\"h'>text \"with\" quotes = 'and' > signs</r>", true},
        ScanCase{"TwoDefaults", kTwoDefaults + "<r><s/></r>", true},
        ScanCase{"TwoDefaultsAndAnAttribute", kTwoDefaults + "<r><s c=\"\"/></r>", false},
        ScanCase{"ThreeDefaults",
                 "<!DOCTYPE r [<!ATTLIST r a CDATA \"1\"><!ATTLIST s b CDATA \"2\" c CDATA "
                 "#FIXED \"3\">]><r/>",
                 false},
        ScanCase{
            "RequiredAndImpliedAreNoDefaults",
            "<!DOCTYPE r [<!ATTLIST r a CDATA #REQUIRED b (x|y) #IMPLIED>]><r a=\"\" b=\"x\"/>",
            true},
        ScanCase{"TwoNamespaces", "<r xmlns=\"u\"><s xmlns:p=\"u\"/></r>", true},
        ScanCase{"ThreeNamespaces", "<r xmlns=\"u\"><s xmlns:p=\"u\"/><t xmlns:q=\"u\"/></r>",
                 false},
        ScanCase{"ANamespaceByDefault", "<!DOCTYPE r [<!ATTLIST r xmlns CDATA #FIXED \"u\">]><r/>",
                 false},
        // Passed over: comments, CDATA sections, processing instructions, the
        // XML declaration, the document type's literals.
        ScanCase{"InAComment", "<r><!-- " + kThreeAttributes + " -- --></r><!---->", true},
        ScanCase{"InCdata", "<r><![CDATA[ " + kThreeAttributes + " ]]]></r>", true},
        ScanCase{"InAProcessingInstruction", "<r><?pi a=\"\" b=\"\" c=\"\" ?? ><?pi?></r>", true},
        ScanCase{"InTheXmlDeclaration",
                 "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><r/>",
                 true},
        ScanCase{"InTheDocumentType",
                 "<!DOCTYPE r PUBLIC \"-//x//y\" 'r.dtd' [<!-- <!ATTLIST r a CDATA \"1\"> -->"
                 "<?pi \"<x>\"?><!ENTITY e \"a=&#65;&lt;&#x26;\"> %p; <!ELEMENT r ANY>]><r/>",
                 true},
        // Refused: what could bring markup the scan does not see.
        ScanCase{"LessThanInAValue", "<r a=\"<\"/>", false},
        ScanCase{"LessThanInAnEntity", "<!DOCTYPE r [<!ENTITY e \"<s/>\">]><r/>", false},
        ScanCase{"DecimalReferenceToLessThan", "<!DOCTYPE r [<!ENTITY e \"&#0060;s/>\">]><r/>",
                 false},
        ScanCase{"HexReferenceToLessThan", "<!DOCTYPE r [<!ENTITY e '&#x3c;s/>'>]><r/>", false},
        ScanCase{"AProcessingInstructionWithoutTarget", "<r><? " + kThreeAttributes + " ?></r>",
                 false},
        ScanCase{"AnUnknownDeclaration", "<r><!X " + kThreeAttributes + "></r>", false},
        ScanCase{"MarkupBetweenDeclarations", "<!DOCTYPE r [<r a='' b='' c=''>]><r/>", false},
        // Refused: characters and encodings that leave a construct early or
        // change what the bytes mean.
        ScanCase{"AControlCharacterInAComment", "<r><!-- \x01 --></r>", false},
        ScanCase{"NotACharacterInAComment", "<r><!-- \xEF\xBF\xBE --></r>", false},
        ScanCase{"ASurrogateInCdata", "<r><![CDATA[\xED\xA0\x80]]></r>", false},
        ScanCase{"MalformedUtf8", "<r a=\"\xE9\"/>", false},
        ScanCase{"Utf8Letters", "<r a=\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"/>", true},
        ScanCase{"Latin1", "<?xml version='1.0' encoding='ISO-8859-1'?><r a=\"\xE9\"/>", true},
        ScanCase{"Latin1BehindAByteOrderMark",
                 "\xEF\xBB\xBF<?xml version='1.0' encoding='ISO-8859-1'?><r/>", false},
        ScanCase{"Ebcdic", "<?xml version='1.0' encoding='IBM037'?><r/>", false},
        ScanCase{"Utf16", std::string("<\0r\0/\0>\0", 8), false},
        ScanCase{"Utf16ByteOrderMark", std::string("\xFF\xFE<\0r\0/\0>\0", 10), false},
        ScanCase{"EbcdicSignature", "\x4C\x6F\xA7\x94", false}),
    [](const testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

// Once refused, it stays refused.
TEST(MarkupScan, ARefusalLasts) {
  MarkupScan scan(kLimit);
  EXPECT_FALSE(scan.Feed(kThreeAttributes.data(), kThreeAttributes.size()));
  EXPECT_FALSE(scan.Feed("<r/>", 4));
}

}  // namespace
