// A send's attachments over a real attachment store: which requests are refused, and with which answer.
#include "attachments/attachment_operations.hpp"

#include <memory>
#include <string_view>

#include <gtest/gtest.h>

#include "attachments/attachment_stores.hpp"
#include "support/result_assertions.hpp"
#include "support/temp_dir.hpp"

namespace zolk::attachments {
namespace {

using zolk::testing::is_error;

constexpr std::string_view kInvalidAttachment = "El adjunto no es válido.";

class AttachmentOperations : public ::testing::Test {
public:
    AttachmentOperations() { store = ZOLK_ASSERT_OK(open_attachments(dir.path())); }

    zolk::testing::TempDir dir;
    std::unique_ptr<AttachmentStore> store;
};

TEST_F(AttachmentOperations, RefusesMalformedAttachmentsAndOnesTheChatDoesNotHold)
{
    struct Case {
        char const* name;
        std::string_view text;
        Json attachments;
        std::string_view code;
        std::uint16_t status;
        std::string_view message;
    };
    Case const cases[] = {
        {"not an array", "hola", Json(5), "invalid_attachment", 400, kInvalidAttachment},
        {"empty reference", "hola", Json::array({""}), "invalid_attachment", 400, kInvalidAttachment},
        {"object without id", "hola", Json::array({Json::object()}), "invalid_attachment", 400, kInvalidAttachment},
        {"no input item", " \n", Json(), "invalid_attachment", 400, kInvalidAttachment},
        {"not the chat's", "hola", Json::array({"att-1"}), "attachment_denied", 404,
         "Este adjunto no está disponible en esta conversación."},
    };
    for (auto const& c : cases)
        EXPECT_TRUE(is_error(build_attachment_inputs(*store, "chat-a", c.text, c.attachments), c.code, c.status,
                             c.message))
            << c.name;
    ZOLK_ASSERT_OK(build_attachment_inputs(*store, "chat-a", "hola", Json()));
}

TEST_F(AttachmentOperations, AnOperationBelongsToTheFirstSendThatClaimsIt)
{
    auto const hola = ZOLK_ASSERT_OK(build_attachment_inputs(*store, "chat-a", "hola", Json()));
    auto const adios = ZOLK_ASSERT_OK(build_attachment_inputs(*store, "chat-a", "adiós", Json()));
    ZOLK_ASSERT_OK(claim_attachment_operation(*store, "chat-a", "op-1", hola));
    ZOLK_ASSERT_OK(claim_attachment_operation(*store, "chat-a", "op-1", hola));
    for (auto const& [chat, build] : {std::pair{"chat-b", hola}, std::pair{"chat-a", adios}})
        EXPECT_TRUE(is_error(claim_attachment_operation(*store, chat, "op-1", build), "operation_mismatch", 409,
                             "Este envío corresponde a otro mensaje."))
            << chat;
    EXPECT_TRUE(is_error(bind_attachment_turn(*store, "op-1", ""), "invalid_attachment", 400, kInvalidAttachment));
    ZOLK_ASSERT_OK(bind_attachment_turn(*store, "op-1", "turn-1"));
}

}  // namespace
}  // namespace zolk::attachments
