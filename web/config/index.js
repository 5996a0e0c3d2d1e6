// Build-time configuration of the web client. Every value can be set through the matching
// VITE_CORVANI_* environment variable when the client is built (the CMake build passes the
// CORVANI_* cache variables named here that way, and no others: host/app.cmake); the defaults below
// serve the development service on loopback.

const env = (import.meta && import.meta.env) || {}

function setting (name, fallback) {
  const value = env['VITE_CORVANI_' + name]
  return value === undefined ? fallback : String(value)
}

export default {
  // One host for the API, the push channel and the file downloads.
  serviceOrigin: setting('SERVICE_ORIGIN', 'http://127.0.0.1:47300'),
  // Demonstration sign-in filled in on the sign-in page (the name is a mobile number).
  demoAccount: setting('DEMO_ACCOUNT', '13800000000'),
  demoPassword: setting('DEMO_PASSWORD', 'Corvani@2026'),
  // Values of the sign-in page's footer line.
  footer: {
    model: setting('FOOTER_MODEL', 'CVN-C1'),
    productionDate: setting('FOOTER_PRODUCTION_DATE', '2026年01月01日'),
    batch: setting('FOOTER_BATCH', 'CVN20260101'),
    version: setting('FOOTER_VERSION', '1.0.1'),
    company: setting('FOOTER_COMPANY', 'Corvani 医疗科技有限公司'),
    record: setting('FOOTER_RECORD', '')
  },
  // The product's regulatory information on the about page. Model, production date and batch are
  // the footer's own values.
  regulatory: {
    model: setting('FOOTER_MODEL', 'CVN-C1'),
    productionDate: setting('FOOTER_PRODUCTION_DATE', '2026年01月01日'),
    validity: setting('REG_VALIDITY', '5年'),
    releaseVersion: setting('REG_RELEASE_VERSION', 'V1'),
    fullVersion: setting('REG_FULL_VERSION', 'V1.0.1'),
    releaseDate: setting('REG_RELEASE_DATE', '2026年01月01日'),
    registrant: setting('REG_REGISTRANT', 'Corvani 医疗科技有限公司'),
    registrantAddress: setting('REG_REGISTRANT_ADDRESS', '示例市高新区创新路1号'),
    manufacturer: setting('REG_MANUFACTURER', 'Corvani 医疗科技有限公司'),
    manufacturerAddress: setting('REG_MANUFACTURER_ADDRESS', '示例市高新区创新路1号'),
    contact: setting('REG_CONTACT', '400-000-0000'),
    batch: setting('FOOTER_BATCH', 'CVN20260101'),
    permit: setting('REG_PERMIT', ''),
    certificate: setting('REG_CERTIFICATE', ''),
    technicalRequirement: setting('REG_TECHNICAL_REQUIREMENT', '')
  }
}
