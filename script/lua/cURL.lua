-- cURL: the high-level HTTP interface over the C module lcurl. Failures are
-- raised as lcurl error objects; cURL.safe returns nil and the error instead.
return require("cURL.impl.cURL")(require("lcurl"))
