-- cURL.safe: the high-level HTTP interface over lcurl.safe. Failed calls
-- return nil and an lcurl error object; bad arguments are still raised.
return require("cURL.impl.cURL")(require("lcurl.safe"))
