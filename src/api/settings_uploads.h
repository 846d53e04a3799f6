#pragma once
// The four settings changes that carry files and form values together:
// creating and changing a web font family ("shop.font.create",
// "shop.font.update"), the Apple Pay domain association file
// ("shop.verification.upload") and an e-mail template with its header and
// footer images ("shop.email.template.save-with-images"). The request is
// turned into a plan (path, text fields, file parts) with every limit
// checked before anything is sent; the platform's answer is checked and
// reduced afterwards.
//
// Pure functions; callable from any thread.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "api/api_errors.h"
#include "api/api_transport.h"
#include "api/param_validators.h"
#include "core/json.h"
#include "contract/request_records.h"

namespace qv::api {

struct SettingsUploadPlan {
  // "shops", the shop id, then the operation's own segments.
  std::vector<std::string> segments;
  std::map<std::string, std::string> text_fields;
  std::vector<FilePart> files;
};

// Validates an e-mail template body as the parameters of the catalogued
// operation "shop.email.template.save"; nullopt when it has no objection.
// The command wires it to the catalogue's own check.
using TemplateParamsCheck = std::function<CheckAnswer(const json::Object& body)>;

// Every refusal is InvalidRequest unless a content code applies
// (FileUnreadable, FileTooLarge, FileTypeNotAllowed) or the template check
// objects. Without a template check an e-mail template is refused with
// InternalError: it is never sent unchecked.
std::expected<SettingsUploadPlan, ApiErrorCode> build_settings_upload(const sync::ApiUploadRequest& request,
                                                                      const TemplateParamsCheck& template_check);

// The checked result for the page: {success, font, quota?},
// {success, verification} or {success, mail_template}. InvalidResponse
// when the answer is not about what was sent.
std::expected<json::Value, ApiErrorCode> map_settings_upload_response(const json::Value& answer,
                                                                      const sync::ApiUploadRequest& request);

}  // namespace qv::api
